#pragma once
// Pixels from the screen: screenshots written as PNG, and recognising which system
// icon a message box shows by drawing each candidate the same way and comparing.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace uidriver {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, top row first
};

// Copies a rectangle of the screen (screen coordinates). Returns false when the screen
// cannot be read.
bool CaptureScreen(const RECT& rect, Image& image);

// Writes an 8-bit RGB PNG. Returns false when the file cannot be written.
bool WritePng(const std::wstring& path, const Image& image);

// Which system icon is drawn in the given screen rectangle: "warning", "error",
// "information", "question", or "unknown" when none matches closely. detail receives
// the mismatch share of every candidate, for the failure message.
std::wstring RecogniseSystemIcon(const RECT& rect, std::wstring& detail);

}  // namespace uidriver
