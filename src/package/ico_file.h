#pragma once
// The icon file (ICO) that a package carries as its Icon: one parser and one rule set
// for every reader of it (the start-up check, the wizard's window icon, the builder's
// icon group and `instkit list`).
//
// Layout (integers little-endian): a 6-byte header (reserved, type, image count), then
// one 16-byte directory entry per image (width, height, colour count, reserved,
// planes, bits per pixel, image size, image offset), then the images, each where its
// entry says.
//
// An icon is sound when:
//   - the file holds the 6 header bytes;
//   - the reserved word is 0;
//   - the type is 1 (an icon); 0 is taken as an icon too, as some writers leave it;
//   - the count is above 0;
//   - the directory lies inside the file;
//   - every image has at least one byte and lies inside the file.
// A caller that must hold a stricter line (a group-icon resource wants type 1) checks
// IcoFile::type itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace instkit::package {

inline constexpr std::size_t kIcoHeaderSize = 6;
inline constexpr std::size_t kIcoEntrySize = 16;
// Offsets inside the header and inside one directory entry.
inline constexpr std::size_t kIcoTypeAt = 2;
inline constexpr std::size_t kIcoCountAt = 4;
inline constexpr std::size_t kIcoEntryBytesAt = 8;
inline constexpr std::size_t kIcoEntryOffsetAt = 12;

struct IcoEntry {
  std::uint8_t width = 0;   // as stored: 0 means 256
  std::uint8_t height = 0;  // as stored: 0 means 256
  std::uint8_t colorCount = 0;
  std::uint8_t reserved = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t bytesInRes = 0;   // the image's size
  std::uint32_t imageOffset = 0;  // from the file's first byte
  std::span<const std::uint8_t> directoryEntry;  // the 16 bytes as stored
  std::span<const std::uint8_t> image;           // empty when the image is not inside the file

  int Width() const { return width == 0 ? 256 : width; }
  int Height() const { return height == 0 ? 256 : height; }
};

// The first rule an icon file breaks, in the order of the list above.
enum class IcoDefect : std::uint8_t {
  ShortHeader,    // fewer than 6 bytes
  Reserved,       // the reserved word is not 0
  NotAnIcon,      // a type other than 0 or 1 (2 is a cursor)
  NoImage,        // a count of 0
  DirectoryCut,   // the directory runs past the end
  ImageOutside,   // an image of no bytes, or one that runs past the end
};

struct IcoFault {
  IcoDefect defect = IcoDefect::ShortHeader;
  std::size_t offset = 0;  // where the offending field starts in the file
  std::size_t image = 0;   // ImageOutside: the entry's index (from 0)
};

struct IcoFile {
  std::uint16_t reserved = 0;
  std::uint16_t type = 0;
  std::uint16_t count = 0;        // as the header says; entries may hold fewer
  std::vector<IcoEntry> entries;  // every directory entry that lies inside the file
  std::optional<IcoFault> fault;  // nullopt: the icon is sound
};

// Reads the header and the directory of `ico` and checks the rules above. Never
// throws (apart from std::bad_alloc). When a rule is broken, fault names the first
// one and the fields read so far stay filled in, so that a lister can still show them.
// The spans point into `ico`, which must outlive the result.
IcoFile ParseIco(std::span<const std::uint8_t> ico);

struct IconImage {
  std::span<const std::uint8_t> bytes;  // the image data (a BMP without file header, or a PNG)
  int width = 0;                        // 1..256 (an entry's 0 means 256)
  int height = 0;
};

// Chooses the image of the ICO file in `ico` that best fits a square of `size` pixels:
// an exact size with the most bits per pixel first, else the smallest larger image,
// else the largest smaller one.
// Results: the chosen image; nullopt for an icon file with no images (nothing to show).
// Throws instkit::DamagedData when the bytes are no sound icon (any other rule above).
// `ico` must outlive the result.
std::optional<IconImage> SelectIconImage(std::span<const std::uint8_t> ico, int size);

}  // namespace instkit::package
