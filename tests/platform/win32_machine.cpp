// The real machine for the platform contract: a key under HKEY_CURRENT_USER\Software and
// a folder under the temp folder, both unique to the test and removed after it. The
// checks from outside the interface use the Win32 API directly, not Win32Platform.

#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "test_machines.h"

namespace instkit::platform::testing {
namespace {

using win32::ComPtr;
using win32::UniqueHandle;

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

// The checks reach files deeper than MAX_PATH too: an absolute path in its
// extended-length form, spelled out here rather than taken from the platform under test.
std::u16string Long(const std::u16string& path) {
  if (path.size() < 3 || path[1] != u':') return path;
  std::u16string out = u"\\\\?\\" + path;
  for (auto& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

// The shell link object needs COM on the test thread, as the wizard has it on its GUI
// thread.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
  void TearDown() override {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_ = false;
};
[[maybe_unused]] ::testing::Environment* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

std::u16string UniqueName() {
  static int counter = 0;
  return u"instkit-tests-" + U(std::to_wstring(GetCurrentProcessId()).c_str()) + u"-" +
         U(std::to_wstring(++counter).c_str());
}

// Deletes a folder tree, read-only entries included; true when it is gone.
bool RemoveTree(const std::u16string& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(W(Long(folder + u"\\*")), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = U(found.cFileName);
      if (name == u"." || name == u"..") continue;
      const std::u16string path = folder + u"\\" + name;
      SetFileAttributesW(W(Long(path)), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(W(Long(path)));
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(W(Long(folder)));
  return GetFileAttributesW(W(Long(folder))) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

struct Win32Machine::State {
  win32::Win32Platform os;
  std::vector<UniqueHandle> held;
};

Win32Machine::Win32Machine() : state_(std::make_unique<State>()) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::u16string base = U(temp);
  if (n > 0 && base.back() == u'\\') base.pop_back();
  const std::u16string name = UniqueName();
  folder_ = base + u"\\" + name;
  keyPath_ = u"Software\\" + name;
  EXPECT_TRUE(CreateDirectoryW(W(folder_), nullptr)) << "error " << GetLastError();
  win32::UniqueHkey key;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W(keyPath_), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
}

Win32Machine::~Win32Machine() {
  state_->held.clear();  // files held open must be closed before they can go
  EXPECT_TRUE(RemoveTree(folder_)) << "the test folder could not be removed";
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, W(keyPath_)), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W(keyPath_), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND)
      << "the test key is still there";
  if (gone) RegCloseKey(gone);
}

Platform& Win32Machine::os() { return state_->os; }

std::optional<std::vector<std::uint8_t>> Win32Machine::ReadFile(const std::u16string& path) {
  UniqueHandle file(CreateFileW(W(Long(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[65536];
  DWORD got = 0;
  while (::ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0)
    data.insert(data.end(), buf, buf + got);
  return data;
}

std::optional<ShellLinkRecord> Win32Machine::ReadLink(const std::u16string& path) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.Receive()))) {
    ADD_FAILURE() << "no shell link object";
    return std::nullopt;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())) ||
      FAILED(file->Load(W(path), STGM_READ))) {
    return std::nullopt;
  }
  wchar_t target[MAX_PATH * 4] = {};
  wchar_t dir[MAX_PATH * 4] = {};
  if (FAILED(link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) return std::nullopt;
  if (FAILED(link->GetWorkingDirectory(dir, MAX_PATH * 4))) return std::nullopt;
  // A target deeper than MAX_PATH is kept in its short (8.3) form: compared in its long
  // form.
  std::u16string targetPath = U(target);
  if (targetPath.find(u'~') != std::u16string::npos) {
    wchar_t full[4096] = {};
    const DWORD n = GetLongPathNameW(target, full, 4096);
    if (n > 0 && n < 4096) targetPath = U(full);
  }
  return ShellLinkRecord{targetPath, U(dir)};
}

void Win32Machine::MakeReadOnly(const std::u16string& path) {
  ASSERT_TRUE(SetFileAttributesW(W(path), FILE_ATTRIBUTE_READONLY)) << "error " << GetLastError();
}

void Win32Machine::HoldOpen(const std::u16string& path) {
  UniqueHandle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << "error " << GetLastError();
  state_->held.push_back(std::move(file));
}

bool Win32Machine::ReadOnlyRefusesWriting() const {
  // Wine's ntdll exports wine_get_version; Windows' does not.
  static const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return !underWine;
}

std::u16string Win32Machine::MissingDrive() const {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 'Q'; letter <= 'Z'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) return std::u16string(1, static_cast<char16_t>(letter)) + u":";
  }
  ADD_FAILURE() << "every drive letter from Q: on is taken";
  return u"Q:";
}

}  // namespace instkit::platform::testing
