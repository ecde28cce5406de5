// Verbs for the state of the machine: files, folders, shortcuts, registry keys and
// values, whole-machine snapshots, and the set-up and clean-up a scenario does itself.

#include "driver.h"
#include "system_state.h"

namespace uidriver {
namespace {

// What a snapshot covers: drive C: and both registry hives a product writes to, less
// what Wine rewrites on its own (its system folder, the display driver's keys, the
// system parameters it keeps for the session).
std::vector<std::wstring> MachineSnapshot() {
  return TakeSnapshot({L"C:\\"}, {L"HKLM", L"HKCU"},
                      {L"C:\\windows\\", L"\\Control\\Video\\", L"[DriverDateData]",
                       L"HKCU\\Software\\Wine\\Temporary System Parameters"});
}

}  // namespace

void Driver::SaveSnapshot(const Args& a) {
  snapshots_[a[1]] = MachineSnapshot();
  Print(L"    " + std::to_wstring(snapshots_[a[1]].size()) + L" files, folders, keys and values");
}

// The machine as it was at the snapshot, file by file and value by value. Programs that
// end a moment after the one the scenario waited for get the timeout to finish.
void Driver::ExpectSnapshot(const Args& a) {
  auto found = snapshots_.find(a[1]);
  if (found == snapshots_.end()) throw Failure{L"no snapshot named " + a[1]};
  Poll(L"the machine as at snapshot " + a[1], [&]() -> std::optional<std::wstring> {
    std::vector<std::wstring> difference = SnapshotDifference(found->second, MachineSnapshot(), 40);
    if (difference.empty()) return std::nullopt;
    return L"\n      " + Join(difference, L"\n      ");
  });
}

void Driver::ExpectFileHas(const Args& a) { ExpectFileHolds(a, true); }

void Driver::ExpectFileLacks(const Args& a) { ExpectFileHolds(a, false); }

// A UTF-8 text file (a log) that holds, or does not hold, the text. A file that should
// hold it may be written by a program that is still starting: it gets the timeout.
void Driver::ExpectFileHolds(const Args& a, bool want) {
  if (want) {
    Poll(L"file " + a[1] + L" with " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
      const std::optional<std::string> contents = ReadBytes(a[1]);
      if (contents && contents->find(ToUtf8(a[2])) != std::string::npos) return std::nullopt;
      return contents ? L"\n" + FromUtf8(*contents) : std::wstring(L"missing");
    });
    return;
  }
  const std::optional<std::string> contents = ReadBytes(a[1]);
  if (!contents) throw Failure{L"file " + a[1] + L" should exist\n    seen: missing"};
  const bool has = contents->find(ToUtf8(a[2])) != std::string::npos;
  if (has != want)
    throw Failure{L"file " + a[1] + (has ? L" without " : L" with ") + Quote(a[2]) + L"\n    seen:\n" +
                  FromUtf8(*contents)};
}

void Driver::ExpectFile(const Args& a) {
  if (!FileExists(a[1])) throw Failure{L"file " + a[1] + L" should exist\n    seen: missing"};
  if (a.size() == 3 && std::to_wstring(FileSize(a[1]).value_or(0)) != a[2])
    throw Failure{L"file " + a[1] + L" of " + a[2] + L" bytes\n    seen: " +
                  std::to_wstring(FileSize(a[1]).value_or(0))};
}

void Driver::ExpectSameFile(const Args& a) {
  std::wstring why;
  if (!SameContents(a[1], a[2], why))
    throw Failure{L"file " + a[1] + L" equal to " + a[2] + L"\n    seen: " + why};
}

void Driver::ExpectNoFile(const Args& a) {
  if (GetFileAttributesW(a[1].c_str()) != INVALID_FILE_ATTRIBUTES)
    throw Failure{L"nothing at " + a[1] + L"\n    seen: it exists"};
}

void Driver::ExpectDir(const Args& a) {
  if (!DirectoryExists(a[1])) throw Failure{L"folder " + a[1] + L" should exist\n    seen: missing"};
}

void Driver::ExpectNoDir(const Args& a) {
  if (GetFileAttributesW(a[1].c_str()) != INVALID_FILE_ATTRIBUTES)
    throw Failure{L"no folder " + a[1] + L"\n    seen: it exists"};
}

void Driver::ExpectLink(const Args& a) {
  std::optional<std::wstring> target = LinkTarget(a[1]);
  // A folder target may come back with or without its final backslash.
  auto trim = [](std::wstring p) {
    if (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
  };
  if (!target || _wcsicmp(trim(*target).c_str(), trim(a[2]).c_str()) != 0)
    throw Failure{L"shortcut " + a[1] + L" pointing at " + a[2] + L"\n    seen: " +
                  (target ? Quote(*target) : L"no readable shortcut")};
}

void Driver::ExpectKey(const Args& a) { ExpectKeyPresence(a, true); }

void Driver::ExpectNoKey(const Args& a) { ExpectKeyPresence(a, false); }

void Driver::ExpectKeyPresence(const Args& a, bool want) {
  if (KeyExists(a[1]) != want)
    throw Failure{L"registry key " + a[1] +
                  (want ? L" should exist\n    seen: missing" : L" should not exist\n    seen: it exists")};
}

void Driver::ExpectValue(const Args& a) {
  std::wstring type;
  std::optional<std::wstring> data = ReadValue(a[1], a[2], type);
  if (!data || type != a[3] || *data != a[4])
    throw Failure{L"registry value " + a[1] + L" " + Quote(a[2]) + L" = " + a[3] + L" " + Quote(a[4]) +
                  L"\n    seen: " + (data ? type + L" " + Quote(*data) : L"missing")};
}

void Driver::RemoveFileOrFolder(const Args& a) {
  // A program the setup started may still hold its own file for a moment after it has done
  // its work, so removing is tried until the timeout.
  Poll(L"removed: " + a[1], [&]() -> std::optional<std::wstring> {
    if (RemovePath(a[1])) return std::nullopt;
    return L"cannot remove " + a[1];
  });
}

void Driver::RemoveRegistryKey(const Args& a) {
  if (!RemoveKey(a[1])) throw Failure{L"cannot remove registry key " + a[1]};
}

void Driver::CreateRegistryKey(const Args& a) {
  HKEY root, key;
  std::wstring subkey;
  if (!ParseKeyPath(a[1], root, subkey) || RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                           nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw Failure{L"cannot create registry key " + a[1]};
  RegCloseKey(key);
}

void Driver::CreateEmptyFile(const Args& a) {
  if (!MakeFile(a[1])) throw Failure{L"cannot create " + a[1]};
}

}  // namespace uidriver
