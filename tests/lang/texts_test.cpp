#include "lang/texts.h"

#include <gtest/gtest.h>

namespace instkit::lang {
namespace {

TEST(Texts, FillReplacesNamedPlaceholdersOnly) {
  struct Case {
    std::u16string_view pattern;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {u"Installing {title}", u"Installing Demo {version}"},  // a value is not searched again
      {u"{installed} -> {version}", u"1.0 -> 2.0"},
      {u"{title}{title}", u"Demo {version}Demo {version}"},
      {u"{unknown} {title", u"{unknown} {title"},                // not given, not closed
      {u"{} {Title} {ti-tle} {{title}}", u"{} {Title} {ti-tle} {Demo {version}}"},
      {u"", u""},
      {u"}{", u"}{"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fill(c.pattern, {{"title", u"Demo {version}"}, {"installed", u"1.0"}, {"version", u"2.0"}}),
              c.expected)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
}

TEST(Texts, PlaceholdersInNamesEachOnceInOrder) {
  EXPECT_EQ(PlaceholdersIn(u"{b} {a} {b} {A} {a-b} {} {c"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(PlaceholdersIn(u"no braces").empty());
}

// The key table is the one list: every key found by its name, names unique, and every
// placeholder the table names used by the built-in English text.
TEST(Texts, KeyTableAndBuiltinCatalogsAgree) {
  for (const KeyInfo& info : Keys()) {
    EXPECT_EQ(KeyNamed(info.name), info.key) << info.name;
    EXPECT_EQ(&InfoOf(info.key), &info);
    std::vector<std::string> named;
    for (std::string_view p : info.placeholders) {
      if (!p.empty()) named.emplace_back(p);
    }
    EXPECT_EQ(PlaceholdersIn(BuiltinEnglish()[info.key]), named) << info.name;
    EXPECT_FALSE(BuiltinRussian()[info.key].empty()) << info.name;
  }
  EXPECT_FALSE(KeyNamed("no_such_key"));
  EXPECT_EQ(BuiltinEnglish().code, "en");
  EXPECT_EQ(BuiltinRussian().code, "ru");
  EXPECT_EQ(TextOf(BuiltinRussian(), TextKey::UninstallRemoving, {{"title", u"Демо"}}), u"Удаление программы «Демо»...");
}

}  // namespace
}  // namespace instkit::lang
