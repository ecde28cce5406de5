#pragma once
// Conversions at the edges: the core holds UTF-16, command lines and manifests UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace instkit {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Strict form for input that must be valid: nullopt on any invalid sequence.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view s);

}  // namespace instkit
