/*
 * Picks a catalog from a list by language code or by the user's LANGID, and answers with its
 * index. ChooseForUninstall tries the recorded code first and falls back to ChooseForUser, whose
 * last resort is index 0, so the list must not be empty if the caller uses the index. Among equal
 * matches the earlier catalog wins.
 */
#include "lang/language_choice.h"

#include <array>

namespace instkit::lang {
namespace {

struct KnownId {
  std::string_view code;
  std::uint16_t id;
};

// The shipped languages' LANGIDs: the country each code names, or the language's main one.
constexpr std::array<KnownId, 21> kKnownIds = {{
    {"en", 0x0409}, {"ru", 0x0419},    {"de", 0x0407},    {"fr", 0x040C}, {"es", 0x0C0A}, {"pt-br", 0x0416},
    {"it", 0x0410}, {"nl", 0x0413},    {"pl", 0x0415},    {"cs", 0x0405}, {"uk", 0x0422}, {"tr", 0x041F},
    {"sv", 0x041D}, {"hu", 0x040E},    {"el", 0x0408},    {"ja", 0x0411}, {"zh-cn", 0x0804}, {"zh-tw", 0x0404},
    {"ko", 0x0412}, {"ar", 0x0401},    {"he", 0x040D},
}};

// The low ten bits hold the language without its country: 0x0C0A and 0x040A both give 0x00A.
constexpr std::uint16_t Primary(std::uint16_t id) { return id & 0x3FF; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameCode(std::string_view code, std::u16string_view other) {
  if (code.size() != other.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended.
    if (Lower(static_cast<char16_t>(static_cast<unsigned char>(code[i]))) != Lower(other[i])) return false;
  }
  return true;
}

}  // namespace

// Unlike FindByCode this compares case exactly, so "EN" gives 0, the value for no known id.
std::uint16_t KnownLanguageId(std::string_view code) {
  for (const KnownId& known : kKnownIds) {
    if (known.code == code) return known.id;
  }
  return 0;
}

std::size_t ChooseForUser(std::span<const Catalog> languages, std::uint16_t userLanguageId) {
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].languageId != 0 && languages[i].languageId == userLanguageId) return i;
  }
  // Runs only after no exact id matched, so a country's own catalog beats a relative listed
  // earlier.
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].languageId != 0 && Primary(languages[i].languageId) == Primary(userLanguageId)) return i;
  }
  return 0;
}

std::optional<std::size_t> FindByCode(std::span<const Catalog> languages, std::u16string_view code) {
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (SameCode(languages[i].code, code)) return i;
  }
  return std::nullopt;
}

std::size_t ChooseForUninstall(std::span<const Catalog> languages, std::u16string_view recordedCode,
                               std::uint16_t userLanguageId) {
  if (!recordedCode.empty()) {
    if (const auto found = FindByCode(languages, recordedCode)) return *found;
  }
  return ChooseForUser(languages, userLanguageId);
}

}  // namespace instkit::lang
