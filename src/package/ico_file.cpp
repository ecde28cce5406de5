/*
 * Reads an icon file's directory into spans over the caller's bytes and picks one image by size.
 * ParseIco first collects the entries that fit, then judges the rules, so a broken file still
 * comes back with its fields filled. SelectIconImage works on that result and turns the recorded
 * fault into an exception, except for an icon without images.
 */
#include "package/ico_file.h"

#include "base/failure.h"
#include "base/little_endian.h"

namespace instkit::package {

IcoFile ParseIco(std::span<const std::uint8_t> ico) {
  IcoFile file;
  if (ico.size() < kIcoHeaderSize) {
    file.fault = IcoFault{IcoDefect::ShortHeader, 0};
    return file;
  }
  file.reserved = GetU16(ico, 0);
  file.type = GetU16(ico, kIcoTypeAt);
  file.count = GetU16(ico, kIcoCountAt);
  // Whole entries that fit behind the header: a 40-byte file has room for (40 - 6) / 16 = 2, so a
  // count of 5 gives two entries and DirectoryCut.
  const std::size_t inside = (ico.size() - kIcoHeaderSize) / kIcoEntrySize;
  file.entries.reserve(file.count < inside ? file.count : inside);
  for (std::size_t i = 0; i < file.count && i < inside; ++i) {
    const std::size_t at = kIcoHeaderSize + i * kIcoEntrySize;
    IcoEntry e;
    e.width = ico[at];
    e.height = ico[at + 1];
    e.colorCount = ico[at + 2];
    e.reserved = ico[at + 3];
    e.planes = GetU16(ico, at + 4);
    e.bitCount = GetU16(ico, at + 6);
    e.bytesInRes = GetU32(ico, at + kIcoEntryBytesAt);
    e.imageOffset = GetU32(ico, at + kIcoEntryOffsetAt);
    e.directoryEntry = ico.subspan(at, kIcoEntrySize);
    // The offset is tested first so that the subtraction cannot wrap; a sum of the two 32-bit
    // fields could. An image that fails keeps its empty span, which the last rule below looks for.
    if (e.bytesInRes > 0 && e.imageOffset <= ico.size() && e.bytesInRes <= ico.size() - e.imageOffset) {
      e.image = ico.subspan(e.imageOffset, e.bytesInRes);
    }
    file.entries.push_back(e);
  }

  if (file.reserved != 0) {
    file.fault = IcoFault{IcoDefect::Reserved, 0};
  } else if (file.type > 1) {
    file.fault = IcoFault{IcoDefect::NotAnIcon, kIcoTypeAt};
  } else if (file.count == 0) {
    file.fault = IcoFault{IcoDefect::NoImage, kIcoCountAt};
  } else if (file.entries.size() < file.count) {
    file.fault = IcoFault{IcoDefect::DirectoryCut, kIcoCountAt};
  } else {
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
      if (file.entries[i].image.empty()) {
        // The offset is that of the entry's size field, also when imageOffset is the bad one:
        // entry 1 gives 6 + 16 + 8 = 30.
        file.fault = IcoFault{IcoDefect::ImageOutside, kIcoHeaderSize + i * kIcoEntrySize + kIcoEntryBytesAt, i};
        break;
      }
    }
  }
  return file;
}

std::optional<IconImage> SelectIconImage(std::span<const std::uint8_t> ico, int size) {
  const IcoFile file = ParseIco(ico);
  if (file.fault) {
    switch (file.fault->defect) {
      case IcoDefect::NoImage:
        return std::nullopt;
      case IcoDefect::ShortHeader:
        throw DamagedData("icon: file shorter than its header");
      case IcoDefect::Reserved:
      case IcoDefect::NotAnIcon:
        throw DamagedData("icon: not an icon file");
      case IcoDefect::DirectoryCut:
        throw DamagedData("icon: directory cut short");
      case IcoDefect::ImageOutside:
        throw DamagedData("icon: image outside the file");
    }
  }

  // Ranks a candidate against the wanted size: exact first, then larger (smaller is
  // better), then smaller (larger is better).
  auto rank = [size](int width) {
    // For a wanted 32, width 32 ranks 0, 48 ranks 17, 256 ranks 225 and 16 ranks 1016. Widths end
    // at 256, so for sizes from 0 up the 1000 keeps smaller images behind the larger ones.
    if (width == size) return 0;
    if (width > size) return 1 + (width - size);
    return 1000 + (size - width);
  };
  const IcoEntry* best = nullptr;
  for (const IcoEntry& e : file.entries) {
    // Only the width is ranked, not the height. Between equal widths more bits per pixel win; if
    // those are equal too, the earlier entry stays.
    if (best == nullptr || rank(e.Width()) < rank(best->Width()) ||
        (rank(e.Width()) == rank(best->Width()) && e.bitCount > best->bitCount)) {
      best = &e;
    }
  }
  if (best == nullptr) return std::nullopt;
  return IconImage{best->image, best->Width(), best->Height()};
}

}  // namespace instkit::package
