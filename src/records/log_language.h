#pragma once
// The uninstall log's language section (type kLanguageSection, sectioned form): the
// language the installation spoke, and the catalogs of the package's languages with the
// texts the uninstaller shows, so that the uninstaller speaks it (or the user's language,
// when that one is among them) without the package.
//
// Payload: the code used (counted string); the uninstaller's text keys: count (2), then
// each key's name (counted string); the languages: count (2), then per language its code,
// native name (counted strings), flags (1: bit 0 right to left), Windows language id (2)
// and one counted string per key above, in that order.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lang/texts.h"

namespace instkit {

inline constexpr std::uint16_t kLanguageSection = 2;

struct LogLanguages {
  std::string used;                     // the installation's language: one of catalogs' codes
  std::vector<lang::Catalog> catalogs;  // texts of keys the uninstaller does not show are empty

  bool operator==(const LogLanguages&) const = default;
};

// The section's payload; catalogs' texts of the uninstaller's keys (lang::kByUninstaller).
std::vector<std::uint8_t> EncodeLogLanguages(const LogLanguages& languages);

// Reads a payload. Throws DamagedData for one no installation writes: cut or followed by
// bytes, a key unknown or twice, a key of the uninstaller's missing, no language, a code
// that is none or stands twice, used not among the codes, an empty text, a text whose
// placeholders are not its key's, flags beyond bit 0.
LogLanguages DecodeLogLanguages(std::span<const std::uint8_t> payload);

}  // namespace instkit
