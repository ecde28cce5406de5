/*
 * Builds texts for the user by picking catalog entries and, where an entry has named places,
 * filling them through TextOf. Nothing is kept between calls, so a result depends on the arguments
 * alone. The question about programs first reduces the holders to a list of distinct names and
 * then sets that list into the text for the asking program.
 */
#include "program/catalog_texts.h"

#include <set>

#include "base/name_rules.h"
#include "base/text.h"

namespace instkit {

using lang::TextKey;
using lang::TextOf;

engine::StepTexts StepTextsOf(const lang::Catalog& catalog) {
  // The entries are matched by position with the members of engine::StepTexts, so a change of
  // order there must be repeated here.
  return {catalog[TextKey::StepFolders], catalog[TextKey::StepFiles], catalog[TextKey::StepKeys],
          catalog[TextKey::StepValues], catalog[TextKey::StepShortcuts]};
}

std::u16string NewerInstalledText(const lang::Catalog& catalog, const std::u16string& title,
                                  const std::u16string& installed, const std::u16string& version) {
  return TextOf(catalog, TextKey::NewerInstalled, {{"title", title}, {"installed", installed}, {"version", version}});
}

std::u16string UpgradeLineText(const lang::Catalog& catalog, engine::UpgradeAction action,
                               const std::u16string& installed, const std::u16string& version) {
  TextKey key;
  switch (action) {
    case engine::UpgradeAction::Update:
      key = TextKey::UpgradeUpdate;
      break;
    case engine::UpgradeAction::Downgrade:
      key = TextKey::UpgradeDowngrade;
      break;
    case engine::UpgradeAction::Repair:
      key = TextKey::UpgradeRepair;
      break;
    // key has no initial value, and returning here keeps it from being read unset below; a new
    // action needs its own case to get a line.
    default:
      return {};
  }
  return TextOf(catalog, key, {{"installed", installed}, {"version", version}});
}

std::u16string CloseProgramsQuestion(const lang::Catalog& catalog, InUseAsker asker,
                                     const std::vector<platform::FileHolder>& holders, const std::u16string& title) {
  constexpr std::size_t kShown = 10;
  // Two processes of one program are one name to the user.
  std::vector<std::u16string> names;
  std::set<std::u16string> seen;
  for (const platform::FileHolder& holder : holders) {
    std::u16string name = holder.name;
    if (name.empty()) {
      name = TextOf(catalog, TextKey::FilesInUseProcess, {{"id", Utf8ToUtf16(std::to_string(holder.processId))}});
    }
    // The set compares case-folded names while names keeps the first spelling met, in the order of
    // the holders. Nameless processes differ by their id and so keep a line each.
    if (seen.insert(FoldCase(name)).second) names.push_back(std::move(name));
  }
  std::u16string list;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) list += u"    " + names[i] + u"\n";
  // With 12 distinct names ten are listed and the count is 12 - 10 = 2; with exactly ten this line
  // is left out.
  if (names.size() > kShown) {
    const std::u16string more = Utf8ToUtf16(std::to_string(names.size() - kShown));
    list += u"    " + TextOf(catalog, TextKey::FilesInUseMore, {{"count", more}}) + u"\n";
  }
  const TextKey key = asker == InUseAsker::Setup ? TextKey::FilesInUseSetup : TextKey::FilesInUseUninstall;
  return TextOf(catalog, key, {{"programs", list}, {"title", title}});
}

}  // namespace instkit
