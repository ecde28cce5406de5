/*
 * Decides whether a licence file's bytes can be stored for the setup, and adds a UTF-8 mark where
 * the encoding would otherwise be misread. The leading bytes are sorted by signature first; if
 * that raises no problem, the text is decoded and searched for control characters. The result
 * carries the bytes, whether a mark was added, and a problem text that stays empty on success.
 */
#include "builder/manifest/license_check.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/text.h"
#include "package/license_text.h"

namespace instkit::builder {
namespace {

bool StartsWith(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> mark) {
  return b.size() >= mark.size() && std::equal(mark.begin(), mark.end(), b.begin());
}

// A view into b that ends with the next change to b; from must not exceed its size.
std::string_view AsChars(const std::vector<std::uint8_t>& b, std::size_t from) {
  return {reinterpret_cast<const char*>(b.data()) + from, b.size() - from};
}

constexpr const char* kSaveAs =
    "; save it as UTF-8 or UTF-16 with a byte-order mark, or as UTF-8 or ANSI text without one";

}  // namespace

LicenseBlock PrepareLicense(std::vector<std::uint8_t> bytes) {
  LicenseBlock out;
  const bool utf16 = StartsWith(bytes, {0xFF, 0xFE}) || StartsWith(bytes, {0xFE, 0xFF});
  // Must come before the UTF-16 branches: the little-endian UTF-32 mark itself begins with FF FE.
  if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}) || StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
    out.problem = std::string("is UTF-32, which the setup does not read") + kSaveAs;
  } else if (StartsWith(bytes, {0x1F, 0x8B})) {
    out.problem = std::string("is a gzip file, not text") + kSaveAs;
  } else if (utf16 && bytes.size() % 2 != 0) {
    out.problem = "is marked UTF-16 but holds an odd number of bytes";
  } else if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    if (!Utf8ToUtf16Strict(AsChars(bytes, 3))) out.problem = "is marked UTF-8 but is not valid UTF-8";
  } else if (!utf16) {
    // Pure ASCII needs no mark. Otherwise valid UTF-8 such as C3 A9 gets one, while a lone E9 is
    // invalid UTF-8 and stays unmarked, to be read as ANSI.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
    if (!ascii && Utf8ToUtf16Strict(AsChars(bytes, 0))) {
      bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF});
      out.markAdded = true;
    }
  }
  if (out.problem.empty()) {
    // What the setup shows: every control character but tab, line and page breaks
    // means the bytes are not text in the encoding the setup takes them for.
    const std::u16string text = package::DecodeLicense(bytes);
    // Catches what the signatures miss: "AB" in UTF-16 without a mark is 41 00 42 00, all below
    // 0x80, so it passes as ASCII above.
    const auto bad = std::find_if(text.begin(), text.end(), [](char16_t c) {
      return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f';
    });
    if (bad != text.end()) {
      // Holds "U+001F" and its terminator, as the value is below 0x20 here.
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*bad));
      out.problem = std::string("is not text the setup can show: read as ") +
                    (utf16                                                    ? "UTF-16"
                     : out.markAdded || StartsWith(bytes, {0xEF, 0xBB, 0xBF}) ? "UTF-8"
                                                                              : "ANSI") +
                    " it holds the control character " + code +
                    " (UTF-16 without a byte-order mark, or not a text file)" + kSaveAs;
    }
  }
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace instkit::builder
