#pragma once
// Reading RCDATA resources (Windows only): from this program's own module (the stub reads
// its "InstallData" this way) or from another executable opened as data (the console
// runner and the tests read a built setup.exe this way).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/win32/handles.h"

namespace instkit::platform::win32 {

// The bytes of the RCDATA resource `name` (a text name such as L"InstallData", or an
// integer id through MAKEINTRESOURCEW) in `module`; nullptr means this program's own
// executable. nullopt when the module has no such resource or it cannot be loaded. The
// span points into the loaded module and stays valid while the module stays loaded; an
// empty resource gives an empty span.
std::optional<std::span<const std::uint8_t>> FindRcData(HMODULE module, const wchar_t* name);

// Opens another executable's resources without running any of its code
// (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE). The
// owner is empty when the file cannot be opened as a module; GetLastError tells why.
UniqueModule OpenResourceModule(const std::u16string& path);

}  // namespace instkit::platform::win32
