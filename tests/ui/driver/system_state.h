#pragma once
// What an installation leaves on the machine, read the way Windows programs read it:
// files, folders, registry keys and values, shell links. Also the clean-up a scenario
// does before it starts.

#include <windows.h>

#include <optional>
#include <string>

namespace uidriver {

// "HKCU\Software\X" split into its root and subkey; false for an unknown root.
bool ParseKeyPath(const std::wstring& path, HKEY& root, std::wstring& subkey);

bool KeyExists(const std::wstring& path);
// The value rendered for comparison: sz and expand_sz as their text (without their one
// terminating NUL), dword and qword in decimal, binary as lower-case hex. type receives
// "sz", "expand_sz", "dword", "qword", "binary", "multi_sz" or "type N". nullopt when
// the key or value is missing.
std::optional<std::wstring> ReadValue(const std::wstring& keyPath, const std::wstring& name,
                                      std::wstring& type);
// Deletes a key with all its subkeys; true when it is gone afterwards.
bool RemoveKey(const std::wstring& path);

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
std::optional<unsigned long long> FileSize(const std::wstring& path);
// A whole file's bytes; nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const std::wstring& path);
// Byte-for-byte comparison; false with a reason when they differ or one is unreadable.
bool SameContents(const std::wstring& a, const std::wstring& b, std::wstring& why);
// Deletes a file or a folder with everything in it; true when nothing is left.
bool RemovePath(const std::wstring& path);
// Creates an empty file, and the folders above it when they are missing.
bool MakeFile(const std::wstring& path);
// The target path stored in a .lnk file; nullopt when it cannot be loaded.
std::optional<std::wstring> LinkTarget(const std::wstring& linkPath);
// Free bytes available to the caller on the drive of path, as the wizard computes it.
std::optional<unsigned long long> FreeBytes(const std::wstring& drive);

}  // namespace uidriver
