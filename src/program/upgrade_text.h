#pragma once
// What the wizard tells the user about an installed copy of its product, in both
// languages: the box that refuses a downgrade, and the line on the page before Install.

#include <cstdint>
#include <string>

#include "engine/install_scope.h"
#include "engine/upgrade.h"

namespace instkit {

// The downgrade box's text (langIndex 0 Russian, anything else English):
// A newer version of "TITLE" (INSTALLED) is already installed. This setup contains version NEW.
std::u16string NewerInstalledText(std::uint8_t langIndex, const std::u16string& title,
                                  const std::u16string& installed, const std::u16string& version);

// The line before Install for an installed copy: that it will be updated to NEW (Update,
// Downgrade) or repaired (Repair); empty for Install and Refuse, where there is none.
std::u16string UpgradeLineText(std::uint8_t langIndex, engine::UpgradeAction action,
                               const std::u16string& installed, const std::u16string& version);

}  // namespace instkit
