/*
 * Composes the wizard's sentences about an installed copy by concatenation, in Russian or English
 * by langIndex. Neither function compares versions or keeps state: the strings go in as given, and
 * the action alone picks the sentence, so it must already fit the two versions.
 */
#include "program/upgrade_text.h"

namespace instkit {

std::u16string NewerInstalledText(std::uint8_t langIndex, const std::u16string& title,
                                  const std::u16string& installed, const std::u16string& version) {
  // Only 0 selects Russian; 1, 2 or 255 all reach the English text.
  if (langIndex == 0) {
    return u"Уже установлена более новая версия «" + title + u"» (" + installed +
           u"). Эта программа установки содержит версию " + version + u".";
  }
  return u"A newer version of \"" + title + u"\" (" + installed +
         u") is already installed. This setup contains version " + version + u".";
}

std::u16string UpgradeLineText(std::uint8_t langIndex, engine::UpgradeAction action,
                               const std::u16string& installed, const std::u16string& version) {
  const bool russian = langIndex == 0;
  switch (action) {
    // + binds tighter than ?:, so each branch is one whole sentence.
    case engine::UpgradeAction::Update:
      return russian ? u"Установлена версия " + installed + u"; она будет обновлена до " + version + u"."
                     : u"Version " + installed + u" is installed and will be updated to " + version + u".";
    case engine::UpgradeAction::Downgrade:
      // Going back to an older version, which the package allows, is no update.
      return russian ? u"Установлена версия " + installed + u"; она будет заменена более старой версией " +
                           version + u"."
                     : u"Version " + installed + u" is installed and will be replaced by the older version " +
                           version + u".";
    case engine::UpgradeAction::Repair:
      return russian ? u"Установлена версия " + installed + u"; она будет восстановлена."
                     : u"Version " + installed + u" is installed and will be repaired.";
    // Named instead of covered by a default label, so that a compiler checking enum switches can
    // report an action added later.
    case engine::UpgradeAction::Install:
    case engine::UpgradeAction::Refuse:
      break;
  }
  return {};
}

}  // namespace instkit
