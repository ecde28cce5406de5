/*
 * Checks the catalog texts the builder ships and the reader that parses them. The shipped catalogs
 * go through ReadCatalog and must parse, and the built-in English and Russian must match their
 * shipped texts key by key. The fault cases start from the shipped English text, change one place
 * in it, and compare the first reported line and part of the message with what that change should
 * cause. Rewording the English catalog can therefore break these cases without any change in the
 * reader.
 */
#include "builder/manifest/catalog_file.h"

#include <gtest/gtest.h>

#include <set>

#include "builder/manifest/manifest_diagnostics.h"

namespace instkit::builder {
namespace {

// An unknown code records a failure but does not stop the caller, which goes on with an empty
// view. The view points into the shipped catalog's own text and copies nothing.
std::string_view ShippedText(std::string_view code) {
  for (const ShippedCatalog& shipped : ShippedCatalogs()) {
    if (shipped.code == code) return shipped.text;
  }
  ADD_FAILURE() << "no shipped catalog " << code;
  return {};
}

// Every shipped catalog passes the check that a publisher's own must pass: every key,
// every placeholder of the English text and no other, nothing empty.
TEST(CatalogFile, EveryShippedCatalogIsWhole) {
  // Holds the codes of the catalogs that parsed. A promised catalog that is refused is thus
  // reported twice: once with its diagnostics and once as missing from this set.
  std::set<std::string> codes;
  for (const ShippedCatalog& shipped : ShippedCatalogs()) {
    lang::Catalog catalog;
    // The try block is inside the loop, so one refused catalog does not hide the faults of those
    // after it.
    try {
      catalog = ReadCatalog(shipped.text, std::string(shipped.code) + ".toml");
    } catch (const ManifestError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(catalog.code, shipped.code) << "the file's name and its code differ";
    // The comparison works both ways: ar and he must be marked, and no other code may be. A
    // further right-to-left catalog has to be added to this condition.
    EXPECT_EQ(catalog.rightToLeft, catalog.code == "ar" || catalog.code == "he") << catalog.code;
    // Stricter than the reader, which accepts a catalog without a known id and leaves it 0.
    EXPECT_NE(catalog.languageId, 0) << catalog.code;
    codes.insert(catalog.code);
  }
  // The shipped set may be larger than this list, but dropping one of these codes fails the test.
  const std::set<std::string> promised = {"en", "ru", "de", "fr", "es", "pt-br", "it", "nl", "pl", "cs", "uk",
                                          "tr", "sv", "hu", "el", "ja", "zh-cn", "zh-tw", "ko", "ar", "he"};
  for (const std::string& code : promised) EXPECT_TRUE(codes.contains(code)) << code;
}

// The programs' built-in English and Russian are the shipped catalogs' texts.
TEST(CatalogFile, BuiltinCatalogsEqualTheShippedOnes) {
  for (const lang::Catalog* builtin : {&lang::BuiltinEnglish(), &lang::BuiltinRussian()}) {
    const lang::Catalog shipped = ReadCatalog(ShippedText(builtin->code), builtin->code + ".toml");
    EXPECT_EQ(shipped.nativeName, builtin->nativeName);
    EXPECT_EQ(shipped.rightToLeft, builtin->rightToLeft);
    EXPECT_EQ(shipped.languageId, builtin->languageId);
    // Walks the key table instead of a list kept here, so a text key added later is compared
    // without a change to this test.
    for (const lang::KeyInfo& info : lang::Keys()) {
      EXPECT_EQ(shipped[info.key], (*builtin)[info.key]) << builtin->code << " " << info.name;
    }
  }
}

// English with one line changed: each fault is reported at its place.
TEST(CatalogFile, RefusesEachFaultAtItsPlace) {
  const std::string english(ShippedText("en"));
  // Changes only the first place where the pattern occurs. If the English text no longer holds it,
  // the failure prints the pattern, and replace at npos then throws std::out_of_range, which ends
  // the test.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = english;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Counts the line breaks before the first match and adds one, so a match on the first line gives
  // 1. It searches the unchanged English text, hence the + 1 in the case that inserts a
  // language_id line after right_to_left.
  const auto lineOf = [&](std::string_view what) {
    const std::size_t at = english.find(what);
    return static_cast<unsigned>(std::count(english.begin(), english.begin() + static_cast<long>(at), '\n') + 1);
  };
  struct Case {
    std::string text;
    unsigned line;
    std::string message;
  };
  const Case cases[] = {
      {replaced("next_button = \"Next >\"\n", ""), lineOf("[texts]"), "missing text \"next_button\""},
      // The misspelt key is also a missing one, reported first at [texts].
      {replaced("next_button = \"Next >\"", "next_buton = \"Next >\""), lineOf("[texts]"),
       ":1: error: unknown text key \"next_buton\""},
      {replaced("next_button = \"Next >\"", "next_button = \"  \""), lineOf("next_button"),
       "\"next_button\" is empty"},
      {replaced("\"Installing {title}\"", "\"Installing {titel}\""), lineOf("window_caption"),
       "has the placeholders {titel}; the English text has {title}"},
      {replaced("\"Version {installed} is installed and will be repaired.\"", "\"Repaired to {version}.\""),
       lineOf("upgrade_repair"), "has the placeholders {version}; the English text has {installed}"},
      {replaced("\"Creating folders...\"", "\"Creating {folder}...\""), lineOf("step_folders"),
       "has the placeholders {folder}; the English text has none"},
      {replaced("code = \"en\"", "code = \"EN\""), lineOf("code = "), "is not a language code"},
      {replaced("code = \"en\"", "code = \"en-\""), lineOf("code = "), "is not a language code"},
      {replaced("name = \"English\"", "name = \"\""), lineOf("name = "), "\"name\" is empty"},
      {replaced("right_to_left = false", "right_to_left = false\nlanguage_id = 70000"), lineOf("right_to_left") + 1,
       "\"language_id\" is a Windows language id"},
      {replaced("[texts]", "[text]"), 1, "8:2: error: unknown key \"text\""},
      {replaced("next_button = \"Next >\"", "next_button = \"Next >"), lineOf("next_button"), ""},
  };
  for (const Case& c : cases) {
    try {
      ReadCatalog(c.text, "x.toml");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ManifestError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The accepted codes have two or three lower-case letters, alone or with one part after a hyphen,
// such as "latn". The refused ones cover an empty code, a single letter, capitals, an underscore,
// a hyphen with nothing on one side, a third part, a trailing space and nine letters in a row.
TEST(CatalogFile, LanguageCodes) {
  for (std::string_view good : {"de", "pt-br", "zh-tw", "eo", "haw", "sr-latn"}) {
    EXPECT_TRUE(IsLanguageCode(good)) << good;
  }
  for (std::string_view bad : {"", "d", "De", "pt_br", "pt-", "-br", "pt-br-x", "de ", "pt-BR", "abcdefghi"}) {
    EXPECT_FALSE(IsLanguageCode(bad)) << bad;
  }
}

}  // namespace
}  // namespace instkit::builder
