#pragma once
// The texts of both programs that are more than one catalog entry: the installation's
// steps, the lines about an installed copy, the question about programs holding files.
// Each takes the catalog of the language the program speaks (lang/texts.h).

#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/upgrade.h"
#include "lang/texts.h"
#include "platform/platform.h"
#include "program/files_in_use.h"

namespace instkit {

engine::StepTexts StepTextsOf(const lang::Catalog& catalog);

// The downgrade box: a newer version of title is installed.
std::u16string NewerInstalledText(const lang::Catalog& catalog, const std::u16string& title,
                                  const std::u16string& installed, const std::u16string& version);
// Page 2's line about the installed copy; empty for an action that has none.
std::u16string UpgradeLineText(const lang::Catalog& catalog, engine::UpgradeAction action,
                               const std::u16string& installed, const std::u16string& version);

// The box that offers to close the programs holding files: their names (a nameless one as
// "process {id}"), each name once, at most ten and then "and {count} more".
std::u16string CloseProgramsQuestion(const lang::Catalog& catalog, InUseAsker asker,
                                     const std::vector<platform::FileHolder>& holders,
                                     const std::u16string& title = {});

}  // namespace instkit
