#pragma once
// What an installation leaves on the machine, read the way Windows programs read it:
// files, folders, registry keys and values, shell links. Also the clean-up a scenario
// does before it starts.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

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

namespace uidriver {

// The state of the machine a scenario compares before and after: every folder and file
// below a root folder (a file with its size and a hash of its bytes), and every key and
// value below the registry roots (a value with its type and bytes), one line each,
// sorted. Lines that match any of the ignored texts are left out (what Wine changes on
// its own).
std::vector<std::wstring> TakeSnapshot(const std::vector<std::wstring>& folders,
                                       const std::vector<std::wstring>& keys,
                                       const std::vector<std::wstring>& ignored);
// The lines only in a (as "- ") and only in b (as "+ "), at most limit of them.
std::vector<std::wstring> SnapshotDifference(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b,
                                             size_t limit);

}  // namespace uidriver
