// The manifest's languages: which the package speaks (languages), catalogs of the
// publisher's own (language_files), and per language the welcome text and the licence.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "builder/manifest/catalog_file.h"
#include "builder/manifest/license_check.h"
#include "builder/manifest/manifest_parser.h"

namespace instkit::builder {
namespace {

// Format 1's two slots: 0 Russian, 1 English.
int SlotOf(std::string_view code) { return code == "ru" ? 0 : 1; }

// Quotes each code and puts a comma between them: en and de give "en", "de". An empty list gives
// an empty text.
std::string Listed(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& code : codes) out += (out.empty() ? "\"" : ", \"") + code + "\"";
  return out;
}

}  // namespace

// Collects the catalogs, settles the list of codes, then hands that list to WelcomeTexts and
// Licenses. In format 2 header.languages is built in the order of codes, so one index serves both;
// reordering either alone would give a language another's texts. plan_.format must already be
// read.
void ManifestParser::Languages() {
  std::map<std::string, lang::Catalog> catalogs;
  for (const ShippedCatalog& shipped : ShippedCatalogs()) {
    // The shipped catalogs are checked by the tests; one that fails here is the build's fault.
    catalogs.emplace(shipped.code, ReadCatalog(shipped.text, std::string(shipped.code) + ".toml"));
  }
  // Runs before "languages" is checked, so that the list may name a code that only a publisher's
  // catalog provides.
  Entry([&] { LanguageFiles(catalogs); });

  std::vector<std::string> codes;
  std::vector<const toml::node*> named;  // each code's element of "languages"; empty by default
  const toml::node* list = root_.get("languages");
  const bool given = list != nullptr;
  Entry([&] {
    if (list == nullptr) return;
    const toml::array* array = list->as_array();
    if (array == nullptr || array->empty()) Fail(*list, "\"languages\" is a list of language codes, such as [\"en\", \"de\"]");
    for (const toml::node& element : *array) {
      // The inner Entry lets the remaining elements be checked after a bad one.
      Entry([&] {
        const auto* code = element.as_string();
        if (code == nullptr) Fail(element, "a language code is a text, such as \"de\"");
        const std::string& text = code->get();
        if (!catalogs.contains(text)) {
          std::string known;
          for (const auto& [shipped, catalog] : catalogs) known += (known.empty() ? "" : " ") + shipped;
          Fail(element, "no catalog for the language \"" + text + "\" (known: " + known +
                            "; language_files adds one)");
        }
        if (std::find(codes.begin(), codes.end(), text) != codes.end()) {
          Fail(element, "the language \"" + text + "\" is named twice");
        }
        // codes and named grow together, after the last check, so named[i] is the element that
        // gave codes[i].
        codes.push_back(text);
        named.push_back(&element);
      });
    }
    if (plan_.format == 1) {
      // A sorted copy is compared, so ["ru", "en"] is accepted as well and codes keeps the
      // manifest's order.
      std::vector<std::string> sorted = codes;
      std::sort(sorted.begin(), sorted.end());
      if (sorted != std::vector<std::string>{"en", "ru"}) {
        Fail(*list, "format 1 speaks Russian and English only (languages = [\"en\", \"ru\"]); other languages "
                    "need format 2");
      }
    }
  });
  // The default applies only if the key is absent. A list that is present but wrong leaves codes
  // empty and ends at the next line, instead of being replaced by the default.
  if (!given) codes = {"en", "ru"};
  if (codes.empty()) return;  // every element failed, each reported

  plan_.header.languages.clear();
  // Format 1 leaves header.languages empty. WelcomeTexts and Licenses take that emptiness as the
  // sign to fill only the two fixed slots.
  if (plan_.format == 2) {
    for (const std::string& code : codes) {
      package::PackageLanguage language;
      // at() throws for an unknown code. Codes from the manifest were checked against catalogs;
      // the default pair relies on en and ru being among the shipped ones.
      language.catalog = catalogs.at(code);
      plan_.header.languages.push_back(std::move(language));
    }
  }
  // With the default languages an empty list is passed, which turns off the complaint about
  // missing welcome texts.
  WelcomeTexts(codes, given ? named : std::vector<const toml::node*>{});
  Licenses(codes);
}

// Adds the publisher's catalogs to the shipped ones in the caller's map. Each file has its own
// Entry, so an unusable one is reported and the others are still loaded.
void ManifestParser::LanguageFiles(std::map<std::string, lang::Catalog>& catalogs) {
  const toml::node* n = root_.get("language_files");
  if (n == nullptr) return;
  const toml::array* array = n->as_array();
  if (array == nullptr) Fail(*n, "\"language_files\" is a list of catalog files, such as [\"my-eo.toml\"]");
  if (plan_.format == 1) Fail(*n, "format 1 speaks its built-in Russian and English only; language_files need format 2");
  // Holds only codes from the publisher's files: one file may replace a shipped "de", but a second
  // file for "de" is an error.
  std::set<std::string> seen;
  for (const toml::node& element : *array) {
    Entry([&] {
      const auto* file = element.as_string();
      if (file == nullptr) Fail(element, "a catalog file is named by a text, such as \"my-eo.toml\"");
      const std::vector<std::uint8_t> bytes = ReadSource(element, file->get(), false);
      lang::Catalog catalog;
      try {
        catalog = ReadCatalog(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file->get());
      } catch (const ManifestError& e) {
        Fail(element, "the catalog \"" + file->get() + "\" is not usable:\n" + e.what());
      }
      if (!seen.insert(catalog.code).second) {
        Fail(element, "two language files give the language \"" + catalog.code + "\"");
      }
      catalogs[catalog.code] = std::move(catalog);  // a shipped one is replaced
    });
  }
}

// Finds the position of a key such as de in codes: with en and de it returns 1. An unknown key
// fails at its own place in the manifest, so callers may index with the result unchecked.
std::size_t ManifestParser::LanguageIndex(const std::vector<std::string>& codes, const toml::key& where,
                                          std::string_view table) const {
  const auto found = std::find(codes.begin(), codes.end(), where.str());
  if (found == codes.end()) {
    Fail(where.source(), std::string(table) + " has a text for \"" + std::string(where.str()) +
                             "\", which is not among the package's languages (" + Listed(codes) + ")");
  }
  return static_cast<std::size_t>(found - codes.begin());
}

void ManifestParser::WelcomeTexts(const std::vector<std::string>& codes, const std::vector<const toml::node*>& named) {
  auto& h = plan_.header;
  const toml::node* n = root_.get("welcome");
  const toml::table* t = nullptr;
  Entry([&] {
    if (n != nullptr) t = &Table(*n, "welcome");
  });
  // One flag per code, in the order of codes, to find afterwards the languages that got no text.
  std::vector<bool> has(codes.size(), false);
  if (t != nullptr) {
    for (auto&& [key, value] : *t) {
      Entry([&] {
        const std::size_t index = LanguageIndex(codes, key, "[welcome]");
        std::u16string text = TextOf(*t, key.str(), "[welcome]", false);
        has[index] = true;
        // SlotOf answers 1 for everything but ru, so without this test a German text would
        // overwrite the English slot. The text is copied here because the next line moves it away.
        if (codes[index] == "ru" || codes[index] == "en") h.welcome[SlotOf(codes[index])] = text;
        if (!h.languages.empty()) h.languages[index].welcome = std::move(text);
      });
    }
  }
  // A language named without a welcome text would greet nobody: the page stays blank.
  for (std::size_t i = 0; i < named.size() && i < codes.size(); ++i) {
    if (!has[i]) {
      Error(*named[i], "no welcome text for \"" + codes[i] + "\": add " + codes[i] + " = \"...\" to [welcome]");
    }
  }
}

// Stores each licence in the fixed slot, the language's entry, or both, then checks that the
// languages agree on having one. An absent [license] is accepted.
void ManifestParser::Licenses(const std::vector<std::string>& codes) {
  auto& h = plan_.header;
  const toml::node* n = root_.get("license");
  if (n == nullptr) return;
  const toml::table* t = nullptr;
  Entry([&] { t = &Table(*n, "license"); });
  if (t == nullptr) return;
  std::vector<bool> has(codes.size(), false);
  for (auto&& [key, value] : *t) {
    Entry([&] {
      const std::size_t index = LanguageIndex(codes, key, "[license]");
      // Set before the file is read, unlike in WelcomeTexts: a licence that cannot be used is
      // reported for itself and not a second time as missing.
      has[index] = true;
      const std::string code(key.str());
      const auto file = String(*t, code, "[license]");
      const toml::node& where = *t->get(code);
      // The block carries the bytes to store, so what goes into the package may differ from the
      // file by an added byte-order mark.
      LicenseBlock block = PrepareLicense(ReadSource(where, *file, true));
      if (!block.problem.empty()) Fail(where, "licence \"" + *file + "\" " + block.problem);
      if (block.markAdded) {
        Warn(where,
             "licence \"" + *file +
                 "\" is UTF-8 without a byte-order mark, which the setup would read in the Windows code "
                 "page; it is stored with the mark");
      }
      if (code == "ru" || code == "en") h.license[SlotOf(code)] = block.bytes;
      // The move has to stay after the copy into the slot, which would otherwise receive emptied
      // bytes.
      if (!h.languages.empty()) h.languages[index].license = std::move(block.bytes);
    });
  }
  // A licence some languages show and others do not would be accepted by one user and
  // never seen by another. Format 1 and the default languages keep the rule they had.
  if (root_.get("languages") == nullptr) return;
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!has[i]) missing.push_back(codes[i]);
  }
  // All or none: with three languages, one or two missing is an error. Three missing, as with an
  // empty [license] table, counts as giving no licence and passes.
  if (!missing.empty() && missing.size() < codes.size()) {
    Error(*n, "[license] gives no licence for " + Listed(missing) +
                  ": give one for every language of \"languages\" or for none");
  }
}

}  // namespace instkit::builder
