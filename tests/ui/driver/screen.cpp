/*
 * Reads pixels off the screen, saves them as PNG and tells which standard Windows icon a screen
 * rectangle shows. Captures and trial drawings both go through an off-screen 32-bit bitmap, so
 * they end up as the same kind of pixel array, top row first, and can be compared index by index.
 * The recogniser captures the rectangle, draws each candidate icon at that size and picks the one
 * with the fewest clearly different pixels. The PNG is put together in memory, with zlib supplying
 * the compression and checksums, and written in one go.
 */
#include "screen.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace uidriver {
namespace {

// Holds the DC of the whole screen and gives it back on every way out of the scope, early returns
// included.
struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};

// A 32-bit top-down DIB selected into its own memory DC.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, which the PNG row order and the corner lookup
    // through pixels[0] rely on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The constructor reports no failure, so callers check this before drawing or copying.
  bool ok() const { return dc_ && bitmap_ && bits_; }
  HDC dc() const { return dc_; }
  void CopyTo(Image& image) const {
    // GDI may batch drawing calls; without the flush, reading the bits directly could miss the
    // latest ones.
    GdiFlush();
    image.width = width_;
    image.height = height_;
    const auto* p = static_cast<const std::uint32_t*>(bits_);
    image.pixels.assign(p, p + static_cast<size_t>(width_) * height_);
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// Most significant byte first, as PNG wants: 258 becomes 00 00 01 02.
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the start taken after the
  // length.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

// The largest difference in any one colour channel, ignoring the top byte: 0xFF8000 against
// 0xF08010 gives 16, from blue.
int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace

bool CaptureScreen(const RECT& rect, Image& image) {
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  ScreenDc screen;
  Canvas canvas(width, height);
  if (!screen.dc || !canvas.ok()) return false;
  if (!BitBlt(canvas.dc(), 0, 0, width, height, screen.dc, rect.left, rect.top, SRCCOPY | CAPTUREBLT))
    return false;
  canvas.CopyTo(image);
  return true;
}

bool WritePng(const std::wstring& path, const Image& image) {
  std::vector<unsigned char> raw;
  // Each row takes one filter byte plus three per pixel, so a 2 x 2 image needs 14 bytes.
  raw.reserve(static_cast<size_t>(image.width * 3 + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      raw.push_back(static_cast<unsigned char>(p >> 16));
      raw.push_back(static_cast<unsigned char>(p >> 8));
      raw.push_back(static_cast<unsigned char>(p));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  // compress2 has replaced the worst-case size with the real one; the spare tail must not enter
  // the chunk.
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutU32(header, static_cast<std::uint32_t>(image.width));
  PutU32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});

  std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"wb"), fclose);
  if (!file) return false;
  return fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

std::wstring RecogniseSystemIcon(const RECT& rect, std::wstring& detail) {
  Image seen;
  if (!CaptureScreen(rect, seen)) {
    detail = L"screen not readable";
    return L"unknown";
  }
  // System icons leave their corners transparent, so the corner shows the box's
  // background; each candidate is drawn on that same background.
  std::uint32_t background = seen.pixels[0];
  struct Candidate {
    const wchar_t* name;
    LPCWSTR id;
  };
  const Candidate candidates[] = {{L"warning", IDI_WARNING},
                                  {L"error", IDI_ERROR},
                                  {L"information", IDI_INFORMATION},
                                  {L"question", IDI_QUESTION}};
  std::wstring best = L"unknown";
  double bestShare = 1.0;
  detail.clear();
  for (const Candidate& c : candidates) {
    HICON icon = LoadIconW(nullptr, c.id);
    Canvas canvas(seen.width, seen.height);
    if (!icon || !canvas.ok()) continue;
    // Pixels hold red in the high colour byte while a COLORREF holds it in the low one, so the
    // channels are taken apart and repacked.
    HBRUSH brush =
        CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
    RECT all{0, 0, seen.width, seen.height};
    FillRect(canvas.dc(), &all, brush);
    DeleteObject(brush);
    // The box draws its icon at the icon control's size, from its top-left corner.
    DrawIconEx(canvas.dc(), 0, 0, icon, seen.width, seen.height, 0, nullptr, DI_NORMAL);
    Image drawn;
    canvas.CopyTo(drawn);
    size_t differing = 0;
    for (size_t i = 0; i < seen.pixels.size(); ++i)
      if (ChannelDistance(seen.pixels[i], drawn.pixels[i]) > 48) ++differing;
    double share = static_cast<double>(differing) / static_cast<double>(seen.pixels.size());
    wchar_t line[64];
    swprintf(line, 64, L"%ls %.0f%% ", c.name, share * 100.0);
    detail += line;
    if (share < bestShare) {
      bestShare = share;
      best = c.name;
    }
  }
  // In a 32 x 32 capture 153 differing pixels (14.9%) still count as a match, 154 (15.04%) do not;
  // detail keeps the scores either way.
  return bestShare <= 0.15 ? best : L"unknown";
}

}  // namespace uidriver
