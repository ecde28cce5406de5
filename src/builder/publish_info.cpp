/*
 * Packs the [publish] texts into one run of bytes and unpacks them again. Append and Next mirror
 * each other, so encoder and decoder must handle the same fields in the same order. A changed
 * order or count width needs a new kLayout value, because the decoder tells layouts apart by the
 * first byte alone.
 */
#include "builder/publish_info.h"

#include "base/failure.h"
#include "base/text.h"

namespace instkit::builder {
namespace {

constexpr std::uint8_t kLayout = 1;

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  if (text.size() > 0xFFFF) throw Failure("a [publish] text is longer than 65535 bytes");
  // Low byte first: a text of 300 bytes starts with 44 and 1, as 300 = 1 * 256 + 44.
  out.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  out.insert(out.end(), text.begin(), text.end());
}

// The next text at pos, moving pos past it; nullopt when it leaves the bytes or is no UTF-8.
std::optional<std::string> Next(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  // pos never exceeds bytes.size(), so this unsigned subtraction cannot wrap.
  if (bytes.size() - pos < 2) return std::nullopt;
  const std::size_t size = bytes[pos] | (std::size_t{bytes[pos + 1]} << 8);
  pos += 2;
  if (bytes.size() - pos < size) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(bytes.data() + pos), size);
  pos += size;
  if (!Utf8ToUtf16Strict(text)) return std::nullopt;
  return text;
}

}  // namespace

std::vector<std::uint8_t> EncodePublishInfo(const PublishInfo& info) {
  std::vector<std::uint8_t> out{kLayout};
  Append(out, info.identifier);
  Append(out, info.license);
  Append(out, info.shortDescription);
  return out;
}

std::optional<PublishInfo> DecodePublishInfo(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != kLayout) return std::nullopt;
  std::size_t pos = 1;
  PublishInfo info;
  for (std::string* field : {&info.identifier, &info.license, &info.shortDescription}) {
    std::optional<std::string> text = Next(bytes, pos);
    if (!text) return std::nullopt;
    *field = std::move(*text);
  }
  if (pos != bytes.size()) return std::nullopt;
  return info;
}

}  // namespace instkit::builder
