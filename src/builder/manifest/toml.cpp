#include "builder/manifest/toml.h"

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

}  // namespace instkit::builder
