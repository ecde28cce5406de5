// The wizard's words about an installed copy, in both languages.

#include "program/upgrade_text.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace instkit {
namespace {

using engine::UpgradeAction;

// Language 1 gives English and 0 Russian. The installed version is passed before the setup's own,
// and swapping them would still compile.
TEST(UpgradeText, TheDowngradeBoxNamesTheProductAndBothVersions) {
  EXPECT_EQ(NewerInstalledText(1, u"Acme Tool", u"2.0", u"1.5"),
            u"A newer version of \"Acme Tool\" (2.0) is already installed. This setup contains version 1.5.");
  EXPECT_EQ(
      NewerInstalledText(0, u"Acme Tool", u"2.0", u"1.5"),
      u"Уже установлена более новая версия «Acme Tool» (2.0). Эта программа установки содержит версию 1.5.");
}

// The version pair is the same in every row, so the wording must come from the action alone:
// Downgrade calls 2.0 the older version although its number is higher. Install and Refuse give an
// empty line, each tried in one language.
TEST(UpgradeText, TheLineBeforeInstallSaysWhatHappensToTheInstalledVersion) {
  const struct {
    std::uint8_t lang;
    UpgradeAction action;
    const char16_t* line;
  } rows[] = {
      {1, UpgradeAction::Update, u"Version 1.0 is installed and will be updated to 2.0."},
      {0, UpgradeAction::Update, u"Установлена версия 1.0; она будет обновлена до 2.0."},
      {1, UpgradeAction::Downgrade,
       u"Version 1.0 is installed and will be replaced by the older version 2.0."},
      {0, UpgradeAction::Downgrade, u"Установлена версия 1.0; она будет заменена более старой версией 2.0."},
      {1, UpgradeAction::Repair, u"Version 1.0 is installed and will be repaired."},
      {0, UpgradeAction::Repair, u"Установлена версия 1.0; она будет восстановлена."},
      {1, UpgradeAction::Install, u""},
      {0, UpgradeAction::Refuse, u""},
  };
  for (const auto& row : rows) {
    // The expected line is printed as UTF-8 on a failure, which tells the Russian and English rows
    // apart.
    EXPECT_EQ(UpgradeLineText(row.lang, row.action, u"1.0", u"2.0"), row.line) << Utf16ToUtf8(row.line);
  }
}

}  // namespace
}  // namespace instkit
