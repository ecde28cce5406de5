#pragma once
// Typed access to the fields of a manifest's TOML tables. Every mistake is thrown as a
// ManifestError at the node it concerns, so the message names its line and column.

#include <toml++/toml.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

class ManifestFields {
 public:
  // displayName names the manifest in messages.
  explicit ManifestFields(std::string displayName) : display_(std::move(displayName)) {}

  [[noreturn]] void Fail(const toml::source_region& where, const std::string& message) const;
  [[noreturn]] void Fail(const toml::node& where, const std::string& message) const;

  // Refuses a key of t that is not in allowed ("unknown key "x" in CONTEXT").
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
};

}  // namespace instkit::builder
