/*
 * Reads typed values out of TOML tables and records each mistake with the position of the node it
 * concerns. The getters build on Get and Fail: an absent optional key gives an empty result, while
 * a wrong type or an absent required key records an error and throws SkipEntry, abandoning the
 * current entry. The methods are const yet append to the shared, mutable list of diagnostics.
 */
#include "builder/manifest/manifest_fields.h"

#include <algorithm>

#include "base/text.h"

namespace instkit::builder {

// The error is recorded before the throw, so whoever catches SkipEntry has nothing left to report.
void ManifestFields::Fail(const toml::source_region& where, const std::string& message) const {
  Error(where, message);
  throw SkipEntry{};
}

void ManifestFields::Error(const toml::source_region& where, const std::string& message) const {
  diagnostics_.push_back({Severity::kError, where.begin.line, where.begin.column, message});
}

void ManifestFields::Warn(const toml::source_region& where, const std::string& message) const {
  diagnostics_.push_back({Severity::kWarning, where.begin.line, where.begin.column, message});
}

void ManifestFields::ErrorWithoutPlace(const std::string& message) const {
  diagnostics_.push_back({Severity::kError, 0, 0, message});
}

bool ManifestFields::HasErrors() const {
  return std::any_of(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

void ManifestFields::Fail(const toml::node& where, const std::string& message) const {
  Fail(where.source(), message);
}

void ManifestFields::CheckKeys(const toml::table& t, std::initializer_list<std::string_view> allowed,
                               std::string_view context) const {
  for (auto&& [key, value] : t) {
    if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
      std::string message = "unknown key \"" + std::string(key.str()) + "\"";
      if (!context.empty()) message += " in " + std::string(context);
      // Placed at the key itself, not its value, and not thrown, so several misspelt keys of one
      // table show up in one run.
      Error(key.source(), message);
    }
  }
}

const toml::node* ManifestFields::Get(const toml::table& t, std::string_view key, bool required,
                                      std::string_view context) const {
  const toml::node* n = t.get(key);
  // An absent key has no node of its own, so the error points at the table.
  if (n == nullptr && required)
    Fail(t, "missing key \"" + std::string(key) + "\" in " + std::string(context));
  return n;
}

std::optional<std::string> ManifestFields::String(const toml::table& t, std::string_view key,
                                                  std::string_view context, bool required) const {
  const toml::node* n = Get(t, key, required, context);
  if (n == nullptr) return std::nullopt;
  if (const auto* s = n->as_string()) return s->get();
  Fail(*n, "\"" + std::string(key) + "\" must be a text");
}

std::optional<bool> ManifestFields::Bool(const toml::table& t, std::string_view key) const {
  const toml::node* n = t.get(key);
  // Absent differs from false, which lets the caller apply a default of true.
  if (n == nullptr) return std::nullopt;
  if (const auto* b = n->as_boolean()) return b->get();
  Fail(*n, "\"" + std::string(key) + "\" must be true or false");
}

const toml::table& ManifestFields::Table(const toml::node& n, std::string_view key) const {
  if (const auto* t = n.as_table()) return *t;
  Fail(n, "\"" + std::string(key) + "\" must be a table");
}

std::vector<const toml::table*> ManifestFields::Tables(const toml::table& root, std::string_view key) const {
  std::vector<const toml::table*> out;
  const toml::node* n = root.get(key);
  if (n == nullptr) return out;
  const auto* array = n->as_array();
  // A single-bracket [file] parses as a table, not an array, and ends here.
  if (array == nullptr)
    Fail(*n, "\"" + std::string(key) + "\" must be written as [[" + std::string(key) + "]]");
  for (const toml::node& element : *array) {
    const auto* t = element.as_table();
    // One element of the wrong type fails the whole list; the caller gets none of the tables
    // before it.
    if (t == nullptr) Fail(element, "each \"" + std::string(key) + "\" must be a table");
    out.push_back(t);
  }
  return out;
}

std::u16string ManifestFields::Text(const std::string& utf8, const toml::node& where,
                                    std::string_view what) const {
  std::u16string s = Utf8ToUtf16(utf8);
  // Counted in UTF-16 units after conversion: a character beyond U+FFFF takes two.
  if (s.size() > 65535) Fail(where, std::string(what) + " is longer than 65,535 UTF-16 units");
  return s;
}

std::u16string ManifestFields::TextOf(const toml::table& t, std::string_view key, std::string_view context,
                                      bool required) const {
  const auto s = String(t, key, context, required);
  // When s holds a value the key exists, so the second lookup cannot be null. An absent optional
  // key and an empty text both come back as an empty string.
  return s ? Text(*s, *t.get(key), key) : std::u16string();
}

}  // namespace instkit::builder
