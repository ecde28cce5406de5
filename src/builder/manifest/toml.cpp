#include "builder/manifest/toml.h"

#include "builder/manifest/manifest_diagnostics.h"

namespace instkit::builder {

void ThrowTomlAssertion(const char* check) { throw TomlAssertion(check); }

namespace {

bool FailsACheck(std::string_view text) {
  try {
    (void)toml::parse(text);
  } catch (const TomlAssertion&) {
    return true;
  } catch (const toml::parse_error&) {
  }
  return false;
}

// The offset of the code point whose last byte is at `end - 1`: the parser reads whole
// code points, so a beginning that fails a check ends with one.
std::size_t StartOfLastCodePoint(std::string_view text, std::size_t end) {
  std::size_t at = end == 0 ? 0 : end - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::size_t LocateTomlAssertion(std::string_view text) {
  // The shortest failing beginning has `high` bytes: `low` bytes do not fail.
  std::size_t low = 0, high = text.size();
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (FailsACheck(text.substr(0, middle))) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return StartOfLastCodePoint(text, high);
}

toml::table ParseToml(std::string_view text, const std::string& displayName) {
  toml::table root;
  try {
    root = toml::parse(text, displayName);
  } catch (const toml::parse_error& e) {
    throw ManifestError(displayName, e.source().begin.line, e.source().begin.column,
                        std::string(e.description()));
  } catch (const TomlAssertion&) {
    // The library gave up on something it does not expect to meet (a key that starts
    // with a character no key may start with, in some places): the character it met
    // is where the manifest stops being TOML.
    const std::size_t at = LocateTomlAssertion(text);
    unsigned line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;  // columns count characters, as the library's own errors do
      }
    }
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string_view character = text.substr(at, end - at);
    const bool printable = character.size() > 1 || (character[0] >= 0x20 && character[0] != 0x7F);
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string shown =
        printable ? "'" + std::string(character) + "'"
                  : std::string("U+00") + kHex[(character[0] >> 4) & 0xF] + kHex[character[0] & 0xF];
    throw ManifestError(displayName, line, column, "this is not valid TOML: unexpected " + shown);
  }
  return root;
}

}  // namespace instkit::builder
