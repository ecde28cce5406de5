#pragma once
// The protection an installation folder outside Program Files is made with. A folder an
// elevated setup creates, say, at "C:\Tools\Acme" would take the access list of "C:\",
// which lets every signed-in user change what is below it: anyone could replace the
// programs an administrator later runs. Program Files does not let them, so a new
// installation folder outside it is given the same protection from its first moment.

#include <string>

#include "platform/platform.h"

namespace instkit::engine {

// Program Files' protection as SDDL: SYSTEM and Administrators full control, Users read
// and execute, all inherited by the folders and files below; protected ("PAI"), so
// nothing of the parent's access list is inherited.
inline constexpr char16_t kProgramFilesProtection[] =
    u"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// True when folder (absolute, ending with a backslash) is one of the machine's Program
// Files folders (KnownFolder::ProgramFiles and ProgramFilesX86, as the system names them)
// or lies below one, levels compared by Windows' name rules (FolderContains). A folder
// the system does not name, or names another way (a short name such as "PROGRA~1"),
// counts as outside, which errs towards protecting.
bool InProgramFiles(platform::Platform& os, const std::u16string& folder);

}  // namespace instkit::engine
