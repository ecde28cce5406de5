#pragma once
// The scope window: for a product that may be installed for the current user or for all
// users, the one question asked before the wizard opens ("Install for me only
// (recommended)" or "Install for all users (administrator rights needed)"), with Next and
// Exit. It is a small window of its own rather than a page of the wizard because the
// answer decides which process shows the wizard: for all users a setup without
// administrator rights starts itself again with them (wizard/logic/scope_choice.h), and
// that copy opens the wizard at its first page. Asked first, the question never throws
// away a wizard the user has begun, and the wizard's pages stay as they are. It speaks
// the setup's language from its catalog, mirrored for a right-to-left one and in the
// fonts of its script as the wizard is (program/win32/language_look.h); its size follows
// its texts, measured in its fonts at its DPI, and an answer too long for the wizard's
// width takes more lines. Windows only.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/install_scope.h"
#include "lang/texts.h"

namespace instkit::wizard {

struct ScopeQuestion {
  lang::Catalog catalog = lang::BuiltinEnglish();  // the language the setup speaks
  std::u16string title;                           // the package's title
  std::span<const std::uint8_t> icon;  // the package's icon file; empty for none
  engine::InstallScope preset = engine::InstallScope::User;  // the answer selected at first
  bool elevated = false;  // the setup has administrator rights: Next shows no shield
};

// Shows the window and runs its messages until it is answered: the scope chosen with
// Next (or Enter), or nullopt when it is left (Exit, Esc, the close box). nullopt also
// when the window cannot be created.
std::optional<engine::InstallScope> AskScope(HINSTANCE instance, const ScopeQuestion& question, int showCommand);

}  // namespace instkit::wizard
