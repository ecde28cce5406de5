// Key names: the one rule the relative-name table of the uninstaller's tests does not
// cover. An empty level makes a key name stand for its parent key.

#include "records/name_rules.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace instkit {
namespace {

TEST(CheckKeyName, RefusesNamesThatStandForTheirParent) {
  for (const std::u16string name :
       {u"", u"\\", u"\\Software", u"Software\\", u"Software\\\\Acme", u"a\\\\"}) {
    EXPECT_TRUE(CheckKeyName(name).has_value()) << Utf16ToUtf8(name);
  }
  // Registry levels are plain names: dots, spaces and '/' are part of them.
  for (const std::u16string name :
       {u"Software", u"Software\\Acme\\2.1", u"..", u" x ", u"a/b", u"Программа"}) {
    EXPECT_EQ(CheckKeyName(name), std::nullopt) << Utf16ToUtf8(name);
  }
}

}  // namespace
}  // namespace instkit
