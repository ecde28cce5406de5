#pragma once
// toml++ as the builder uses it: every file of ours that reads TOML includes this header,
// never <toml++/toml.h> itself, so that the library is compiled the same way everywhere.
//
// The library checks its own invariants with assertions. In a debug build a failed one
// aborts the process; in a release build the checks vanish or become assumptions the
// optimiser may build on, which for an input that breaks one is undefined behaviour
// (a backtick where a table header's key starts is one such input). Neither is how a
// manifest of any bytes may end: a failed check throws TomlAssertion instead, in every
// build, and the manifest reader reports it as a located error (LocateTomlAssertion).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace instkit::builder {

// A check inside the TOML library failed while it read an input.
class TomlAssertion : public std::logic_error {
 public:
  explicit TomlAssertion(const char* check) : std::logic_error(check) {}
};

[[noreturn]] void ThrowTomlAssertion(const char* check);

}  // namespace instkit::builder

#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::instkit::builder::ThrowTomlAssertion(#expr))
// The library makes its checks assumptions when NDEBUG is defined; it is hidden while the
// library is read, so they stay checks.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace instkit::builder {

// Where in text a check of the library fails: the byte offset of the first character of
// the shortest beginning of text on which toml::parse fails a check. The parser reads
// forward and fails the check on reaching that character, so every longer beginning
// fails it too, and the shortest one is found by halving. Call only for a text whose
// whole parse failed a check.
std::size_t LocateTomlAssertion(std::string_view text);

// Parses a TOML file of the builder's (the manifest, a language catalog). Throws
// ManifestError naming displayName with the line and column where the text stops being
// TOML, whether toml++ reports it or one of its checks fails (LocateTomlAssertion).
toml::table ParseToml(std::string_view text, const std::string& displayName);

}  // namespace instkit::builder
