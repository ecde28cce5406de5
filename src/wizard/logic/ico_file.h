#pragma once
// Picking the image of an icon file (ICO) that the window shows in its 32 x 32 slot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace instkit::wizard {

struct IconImage {
  std::span<const std::uint8_t> bytes;  // the image data (a BMP without file header, or a PNG)
  int width = 0;                        // 1..256 (an entry's 0 means 256)
  int height = 0;
};

// Chooses the image of the ICO file in `ico` that best fits a square of `size` pixels:
// an exact size with the most bits per pixel first, else the smallest larger image,
// else the largest smaller one.
// Results: the chosen image; nullopt for an icon file with no images (nothing to show).
// Throws instkit::DamagedData when the bytes are no icon: fewer than 6 header bytes, a
// type other than 0 or 1, or a directory or image lying outside
// the bytes. `ico` must outlive the result.
std::optional<IconImage> SelectIconImage(std::span<const std::uint8_t> ico, int size);

}  // namespace instkit::wizard
