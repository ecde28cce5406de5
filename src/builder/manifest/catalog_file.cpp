/*
 * Turns the TOML text of a language catalog into a lang::Catalog, or throws one ManifestError
 * carrying the problems found. ReadCatalog parses the text, and the parser object then walks the
 * language table and the texts table, filling catalog_ as it goes. Each piece is read inside its
 * own Entry, so a bad one is abandoned while the rest still get checked. Diagnostics collect in
 * the ManifestFields base, and Run looks at them only after both tables are done.
 */
#include "builder/manifest/catalog_file.h"

#include <algorithm>

#include "builder/manifest/manifest_fields.h"
#include "builder/manifest/toml.h"
#include "lang/language_choice.h"

namespace instkit::builder {
namespace {

// Gives "{title}, {version}" for title and version, and "none" for an empty list, so the
// placeholder message always has something to show.
std::string Joined(std::span<const std::string> names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "{" : ", {") + name + "}";
  return out.empty() ? "none" : out;
}

// True for an empty text as well, since all_of holds on an empty range.
bool IsBlank(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

class CatalogParser : private ManifestFields {
 public:
  CatalogParser(const toml::table& root, std::string displayName)
      : ManifestFields(std::move(displayName)), root_(root) {}

  // Call once: the diagnostics or the catalog are moved out at the end.
  lang::Catalog Run() {
    CheckKeys(root_, {"language", "texts"});
    // The table lookup sits inside the lambda too, so a SkipEntry from it still lets the texts be
    // checked.
    Entry([&] { Language(Table(*Get(root_, "language", true, "the catalog"), "language")); });
    Entry([&] { Texts(Table(*Get(root_, "texts", true, "the catalog"), "texts")); });
    if (HasErrors()) throw ManifestError(displayName(), std::move(diagnostics()));
    return std::move(catalog_);
  }

 private:
  template <class Read>
  static void Entry(Read&& read) {
    try {
      read();
    } catch (const SkipEntry&) {
    }
  }

  void Language(const toml::table& t) {
    CheckKeys(t, {"code", "name", "right_to_left", "language_id"}, "[language]");
    Entry([&] {
      const std::string code = *String(t, "code", "[language]", true);
      if (!IsLanguageCode(code)) {
        Fail(*t.get("code"), "\"code\" \"" + code +
                                 "\" is not a language code: 2 to 8 of a-z, then optionally \"-\" and 1 to 8 of "
                                 "a-z or 0-9 (\"de\", \"pt-br\")");
      }
      catalog_.code = code;
      // Sets the default id; the language_id entry below must run later, because it overwrites
      // this one when the key is present.
      catalog_.languageId = lang::KnownLanguageId(code);
    });
    Entry([&] {
      catalog_.nativeName = TextOf(t, "name", "[language]", true);
      if (IsBlank(catalog_.nativeName)) Fail(*t.get("name"), "\"name\" is empty");
    });
    Entry([&] { catalog_.rightToLeft = Bool(t, "right_to_left").value_or(false); });
    Entry([&] {
      const toml::node* n = t.get("language_id");
      if (n == nullptr) return;
      const auto* number = n->as_integer();
      // The range is checked on the full integer before the cast to 16 bits; otherwise 0x10407
      // would silently become 0x0407.
      if (number == nullptr || number->get() < 0 || number->get() > 0xFFFF) {
        Fail(*n, "\"language_id\" is a Windows language id, 0 to 0xFFFF (0: none)");
      }
      catalog_.languageId = static_cast<std::uint16_t>(number->get());
    });
  }

  void Texts(const toml::table& t) {
    for (auto&& [key, value] : t) {
      if (!lang::KeyNamed(key.str())) Error(key.source(), "unknown text key \"" + std::string(key.str()) + "\"");
    }
    for (const lang::KeyInfo& info : lang::Keys()) {
      // One Entry per key, so a single run can report several missing or faulty texts.
      Entry([&] {
        const toml::node* n = t.get(info.name);
        // Relies on Fail leaving by exception: the next line dereferences n.
        if (n == nullptr) Fail(t, "missing text \"" + std::string(info.name) + "\" (" + std::string(lang::AboutKey(info.key)) + ")");
        if (!n->is_string()) Fail(*n, "\"" + std::string(info.name) + "\" must be a text");
        std::u16string text = TextOf(t, info.name, "[texts]", true);
        if (IsBlank(text)) Fail(*n, "\"" + std::string(info.name) + "\" is empty");
        std::vector<std::string> expected;
        for (std::string_view p : info.placeholders) {
          // Empty placeholder slots in the key table are unused and must not count as expected
          // names.
          if (!p.empty()) expected.emplace_back(p);
        }
        std::vector<std::string> found = lang::PlaceholdersIn(text);
        // Both lists are sorted because a translation may reorder placeholders: version then title
        // equals title then version.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        if (found != expected) {
          Fail(*n, "\"" + std::string(info.name) + "\" has the placeholders " + Joined(found) +
                       "; the English text has " + Joined(expected));
        }
        catalog_[info.key] = std::move(text);
      });
    }
  }

  // A reference, so the table must outlive the parser; ReadCatalog keeps it in a local.
  const toml::table& root_;
  lang::Catalog catalog_;
};

}  // namespace

bool IsLanguageCode(std::string_view code) { return lang::IsLanguageCode(code); }

lang::Catalog ReadCatalog(std::string_view text, const std::string& displayName) {
  const toml::table root = ParseToml(text, displayName);
  return CatalogParser(root, displayName).Run();
}

}  // namespace instkit::builder
