/*
 * Picks the image of an ICO file that best fits a wanted size. The header and directory length are
 * checked before any entry is read, then one pass validates each entry and keeps the best so far.
 */
#include "wizard/logic/ico_file.h"

#include <cstdlib>

#include "base/failure.h"

namespace instkit::wizard {

namespace {

// Reads little-endian without a range check; callers must have checked the length.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

}  // namespace

std::optional<IconImage> SelectIconImage(std::span<const std::uint8_t> ico, int size) {
  if (ico.size() < kHeaderSize) throw DamagedData("icon: file shorter than its header");
  // The type word decides: 1 is an icon, 0 is accepted as one; a cursor (2) or
  // anything else is refused.
  if (U16(ico, 2) > 1) throw DamagedData("icon: not an icon file");
  const std::size_t count = U16(ico, 4);
  if (ico.size() < kHeaderSize + count * kEntrySize) throw DamagedData("icon: directory cut short");

  std::optional<IconImage> best;
  int bestBits = 0;
  // Ranks a candidate against the wanted size: exact first, then larger (smaller is
  // better), then smaller (larger is better).
  auto rank = [size](int width) {
    // For a size of 32, a width of 48 ranks 17 and one of 16 ranks 1016. Widths end at 256, so
    // with a positive size a larger image beats any smaller one.
    if (width == size) return 0;
    if (width > size) return 1 + (width - size);
    return 1000 + (size - width);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    // The byte can't hold 256, so the format writes it as 0.
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    const int height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    const int bits = U16(ico, entry + 6);
    const std::uint32_t length = U32(ico, entry + 8);
    const std::uint32_t offset = U32(ico, entry + 12);
    // Testing offset first keeps the subtraction from wrapping. One bad entry refuses the whole
    // file, even if another image would fit.
    if (length == 0 || offset > ico.size() || length > ico.size() - offset) {
      throw DamagedData("icon: image outside the file");
    }
    const bool better =
        !best || rank(width) < rank(best->width) || (rank(width) == rank(best->width) && bits > bestBits);
    if (better) {
      best = IconImage{ico.subspan(offset, length), width, height};
      bestBits = bits;
    }
  }
  // Still empty when the directory has no entries.
  return best;
}

}  // namespace instkit::wizard
