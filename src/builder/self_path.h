#pragma once
// Where the running program lives, and where it looks for the Windows programs it copies
// (its stubs: setup.exe and uninstall.exe).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

// The folder of the running executable; empty when the system cannot tell.
std::filesystem::path SelfDirectory();

// The folders the stubs are looked for in, in order: the program's own folder, then
// ../share/instkit beside it (an installed bin/instkit), then the folder the
// INSTKIT_STUBS variable names (stubsVariable: its value, nullptr or empty when unset).
// An empty selfDir leaves the first two out.
using StubFolders = std::vector<std::filesystem::path>;
StubFolders StubLookupFolders(const std::filesystem::path& selfDir, const char* stubsVariable);

// The first folder's file of that name that is a regular file; nullopt when none holds one.
std::optional<std::filesystem::path> FindStub(const StubFolders& folders, std::string_view name);

// "A, B and C" for a message; for none, a text that says why there is none.
std::string FolderList(const StubFolders& folders);

}  // namespace instkit::builder
