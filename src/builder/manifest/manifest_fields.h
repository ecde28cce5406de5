#pragma once
// Typed access to the fields of a manifest's TOML tables, and the diagnostics found on
// the way. Every mistake is recorded at the node it concerns, so the report names its
// line and column, and reading goes on: the whole manifest is checked at once.
//
// Fail records an error and throws SkipEntry, which the parser catches around each
// entry ([[file]], [[key]]...): the rest of that entry is left unread, the next one is
// read as usual. Error and Warn record and return.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/manifest/manifest_diagnostics.h"
#include "builder/manifest/toml.h"

namespace instkit::builder {

// Thrown by Fail after the error is recorded; never leaves the parser.
struct SkipEntry {};

class ManifestFields {
 public:
  // displayName names the manifest in messages.
  explicit ManifestFields(std::string displayName) : display_(std::move(displayName)) {}

  [[noreturn]] void Fail(const toml::source_region& where, const std::string& message) const;
  [[noreturn]] void Fail(const toml::node& where, const std::string& message) const;
  void Error(const toml::source_region& where, const std::string& message) const;
  void Error(const toml::node& where, const std::string& message) const { Error(where.source(), message); }
  void Warn(const toml::source_region& where, const std::string& message) const;
  void Warn(const toml::node& where, const std::string& message) const { Warn(where.source(), message); }
  // An error of the manifest as a whole, with no position.
  void ErrorWithoutPlace(const std::string& message) const;

  bool HasErrors() const;
  std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }

  // Reports each key of t that is not in allowed ("unknown key "x" in CONTEXT").
  void CheckKeys(const toml::table& t, std::initializer_list<std::string_view> allowed,
                 std::string_view context = {}) const;

  // The node of key, or nullptr; a required key that is absent fails at t.
  const toml::node* Get(const toml::table& t, std::string_view key, bool required,
                        std::string_view context) const;
  std::optional<std::string> String(const toml::table& t, std::string_view key, std::string_view context,
                                    bool required = false) const;
  std::optional<bool> Bool(const toml::table& t, std::string_view key) const;
  const toml::table& Table(const toml::node& n, std::string_view key) const;
  // The tables of [[key]] in root; a missing array is empty.
  std::vector<const toml::table*> Tables(const toml::table& root, std::string_view key) const;

  // UTF-8 text as the package's UTF-16, refused beyond what a counted string holds.
  std::u16string Text(const std::string& utf8, const toml::node& where, std::string_view what) const;
  std::u16string TextOf(const toml::table& t, std::string_view key, std::string_view context,
                        bool required) const;

  const std::string& displayName() const { return display_; }

 private:
  std::string display_;
  mutable std::vector<Diagnostic> diagnostics_;
};

}  // namespace instkit::builder
