/*
 * Turns licence bytes into UTF-16 text with uniform line ends. DecodeLicense looks for a
 * byte-order mark, cuts it off and hands the rest to the matching decoder; bytes without a mark go
 * to the caller's decoder or to the Windows-1251 table. Whichever way the text was decoded, it
 * passes through NormaliseLineBreaks last.
 */
#include "package/license_text.h"

#include <array>
#include <string_view>

#include "base/text.h"

namespace instkit::package {
namespace {

// Windows-1251 from 0x80 to 0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Expects the mark to be gone already. The bytes 1F 04 give U+041F in little-endian order.
// Surrogates are copied as they stand, unpaired ones too.
std::u16string DecodeUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  // Written as i + 1 < size because size - 1 would wrap for an empty span.
  for (; i + 1 < bytes.size(); i += 2) {
    const unsigned first = bytes[i], second = bytes[i + 1];
    out.push_back(static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
  }
  // With 5 bytes the loop stops at i = 4, so two units and one U+FFFD come out.
  if (i < bytes.size()) out.push_back(u'\uFFFD');
  return out;
}

std::u16string NormaliseLineBreaks(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second break. LF followed
      // by CR still makes two breaks.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The length is compared first, so blocks shorter than the mark are never indexed past their end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
  if (bytes.size() < mark.size()) return false;
  std::size_t i = 0;
  for (std::uint8_t b : mark) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

}  // namespace

std::u16string DecodeWindows1251(std::span<const std::uint8_t> bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
    } else if (b < 0xC0) {
      out.push_back(kCp1251High[b - 0x80]);
    } else {
      // For example 0xCF gives 0x0410 + 0x0F = U+041F.
      out.push_back(static_cast<char16_t>(0x0410 + (b - 0xC0)));
    }
  }
  return out;
}

std::u16string DecodeLicense(std::span<const std::uint8_t> block, const AnsiDecoder& ansi) {
  std::u16string text;
  if (StartsWith(block, {0xFF, 0xFE})) {
    text = DecodeUtf16(block.subspan(2), false);
  } else if (StartsWith(block, {0xFE, 0xFF})) {
    text = DecodeUtf16(block.subspan(2), true);
  } else if (StartsWith(block, {0xEF, 0xBB, 0xBF})) {
    const auto rest = block.subspan(3);
    text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    // Calling an empty std::function throws std::bad_function_call, so a caller that passes an
    // empty decoder gets Windows-1251 here.
    text = ansi ? ansi(block) : DecodeWindows1251(block);
  }
  return NormaliseLineBreaks(text);
}

}  // namespace instkit::package
