#pragma once
// The languages a setup can speak and the one it speaks. Windows only.
//
// A format 1 package carries no catalog: its setup speaks Russian or English from the
// catalogs built in, Russian for a Russian locale and English otherwise, exactly as it
// always has. A format 2 package names its languages (the manifest's `languages`, English
// and Russian by default); the setup takes the user's UI language (GetUserDefaultUILanguage):
// the same language, else the same primary language, else the package's first. /LANG= names
// any of the package's codes; the language box (language_box.h) lets the user pick one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/texts.h"

namespace instkit::wizard {

struct SetupLanguages {
  std::vector<lang::Catalog> catalogs;  // never empty
  bool format1 = true;
  bool offerBox = false;  // the package asks for the language box before the wizard

  // The language the user's settings choose.
  std::size_t Detected() const;
  // The language /LANG= names (any ASCII case); nullopt when the package has none such.
  std::optional<std::size_t> ByCode(std::u16string_view code) const;
  // The package's codes for the usage text: "ru|en".
  std::u16string Codes() const;
};

// The languages of the package in the "InstallData" resource (format 2: its header's
// languages). Throws for a header it cannot read; the caller then takes format 1's two
// (LanguagesOf({})) and the wizard or the silent setup reports the damage.
SetupLanguages LanguagesOf(std::span<const std::uint8_t> installData);

// The language index the engine's per-language entries (format 1's two shortcut names) take
// for a catalog: 0 for Russian, 1 for any other.
std::uint8_t EngineLangIndex(const lang::Catalog& catalog);

}  // namespace instkit::wizard
