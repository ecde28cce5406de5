#pragma once
// A language catalog file (languages/<code>.toml, or a publisher's own named by
// language_files): read and checked against the key table of lang/texts.h.
//
//   [language]
//   code = "de"              # required: a-z, then optionally "-" and a-z/0-9 ("pt-br")
//   name = "Deutsch"         # required: the language's name in itself
//   right_to_left = false    # true mirrors the window (Arabic, Hebrew)
//   language_id = 0x0407     # the Windows LANGID the setup matches with the user's UI
//                            # language; default: the shipped code's (0 for none)
//   [texts]
//   next_button = "Weiter >"  # one text per key, each with exactly the placeholders
//   ...                       # ({title}, {version}...) of the English text
//
// A catalog is refused when a key is missing, unknown or empty (blanks only), or when a
// text names a placeholder the English text does not, or leaves out one it names.

#include <span>
#include <string>
#include <string_view>

#include "lang/texts.h"

namespace instkit::builder {

// Reads and checks a catalog's text; displayName names the file in messages. Throws
// ManifestError listing every problem, each with its line and column.
lang::Catalog ReadCatalog(std::string_view text, const std::string& displayName);

// Whether code is a language code as catalogs and manifests write them.
bool IsLanguageCode(std::string_view code);

// The catalogs shipped with the builder (languages/*.toml, compiled in), as text, in the
// order of their codes.
struct ShippedCatalog {
  std::string_view code;
  std::string_view text;
};
std::span<const ShippedCatalog> ShippedCatalogs();

}  // namespace instkit::builder
