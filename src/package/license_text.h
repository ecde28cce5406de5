#pragma once
// Decoding a licence block (the bytes of a text file) for display.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace instkit::package {

// Turns bytes without a byte-order mark into text. The wizard passes the system's ANSI
// code page (MultiByteToWideChar with CP_ACP).
using AnsiDecoder = std::function<std::u16string(std::span<const std::uint8_t>)>;

// Windows-1251 (Cyrillic), the default where no system code page is at hand: the
// product's texts are Russian, so this is the code page their plain-text licences are
// written in. The one unassigned byte, 0x98, becomes U+0098 as Windows maps it.
std::u16string DecodeWindows1251(std::span<const std::uint8_t> bytes);

// Decodes a whole licence block. The byte-order mark is tested in this order and
// dropped: FF FE UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8; without one the bytes go to
// ansi (an empty decoder means Windows-1251). Every line break (CR LF, a lone CR, a lone LF) comes out as CR
// LF, the form a multi-line edit control shows as a line end; a break at the very end is kept. Invalid UTF-8
// and a dangling odd byte of UTF-16 become U+FFFD. Never throws except what ansi throws (or std::bad_alloc).
// An empty block gives an empty text.
std::u16string DecodeLicense(std::span<const std::uint8_t> block,
                             const AnsiDecoder& ansi = DecodeWindows1251);

}  // namespace instkit::package
