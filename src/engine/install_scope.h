#pragma once
// Whom an installation is for: every user of the machine (administrator rights, HKEY_LOCAL_MACHINE,
// the all-users Start menu) or the user who runs it (no rights asked, HKEY_CURRENT_USER, the
// user's own profile). Items whose place depends on it (the Add/Remove Programs key, PATH, file
// types, the Start menu and desktop) read it from the run's input.

#include <cstdint>

namespace instkit::engine {

enum class InstallScope : std::uint8_t { Machine = 0, User = 1 };

}  // namespace instkit::engine
