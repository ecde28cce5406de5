// A product deeper than MAX_PATH (260 characters), against the real files, registry and
// shell links under Wine: an installation folder over 300 characters deep, whose package
// folders and file names add more, installs; a cancel after any item, UndoInstall of its
// log and its own uninstaller run silently from that folder each leave the machine as it
// was (the base folder's tree, the user's file in it, and the product's registry key).

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "engine/install.h"
#include "engine/undo.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "wine_fixture.h"

#if !defined(INSTKIT_UNINSTALL_EXE) || !defined(INSTKIT_SETUP_EXE)
#error "INSTKIT_UNINSTALL_EXE and INSTKIT_SETUP_EXE name the programs the product ships"
#endif

namespace instkit::engine::testing {
namespace {

using platform::win32::UniqueHandle;
using platform::win32::UniqueHkey;

// The checks reach below MAX_PATH through the extended form, spelled out here rather
// than taken from the platform under test. Every path of this test is "C:\...".
std::wstring Long(const std::u16string& path) { return L"\\\\?\\" + ToWide(path); }

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  std::vector<std::uint8_t> data;
  if (!file) return data;
  std::uint8_t buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    data.insert(data.end(), buffer, buffer + got);
  }
  return data;
}

bool WriteBytes(const std::u16string& path, const std::string& text) {
  UniqueHandle file(CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

bool Exists(const std::u16string& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every entry below folder: its path, and a file's size and a sum of its bytes. The
// longest full path seen goes to *longest.
void Tree(const std::u16string& folder, std::vector<std::string>& out, std::size_t* longest) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(Long(folder + u"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = FromWide(found.cFileName);
    if (name == u"." || name == u"..") continue;
    const std::u16string path = folder + name;
    if (longest) *longest = std::max(*longest, path.size());
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(Utf16ToUtf8(path) + "\\");
      Tree(path + u"\\", out, longest);
    } else {
      std::uint64_t sum = 0;
      for (const std::uint8_t b : ReadBytes(Long(path))) sum = sum * 31 + b;
      out.push_back(Utf16ToUtf8(path) + " " + std::to_string(found.nFileSizeLow) + " #" +
                    std::to_string(sum));
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

// The keys and values below HKCU\path.
void Registry(const std::u16string& path, std::vector<std::string>& out) {
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, WidePtr(path), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
  out.push_back("[" + Utf16ToUtf8(path) + "]");
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD nameLength = 512, type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::string line = Utf16ToUtf8(path) + " \"" + Utf16ToUtf8(FromWide(name)) + "\" " + std::to_string(type);
    for (DWORD b = 0; b < size; ++b) line += " " + std::to_string(data[b]);
    out.push_back(line);
  }
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    subkeys.push_back(FromWide(name));
  }
  for (const auto& sub : subkeys) Registry(path + u"\\" + sub, out);
}

// Removes a tree of plain files and folders; what the test made, whatever a run left.
void RemoveTree(const std::u16string& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(Long(folder + u"*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = FromWide(found.cFileName);
      if (name == u"." || name == u"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + name + u"\\");
      } else {
        DeleteFileW(Long(folder + name).c_str());
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(Long(folder).c_str());
}

std::u16string Level(char16_t c, std::size_t length) { return std::u16string(length, c); }

// Where a shell link points, in the long form (a target deeper than MAX_PATH is kept in
// its short form); empty when it cannot be read.
std::u16string LinkTarget(const std::u16string& linkFile) {
  platform::win32::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.Receive()))) {
    return {};
  }
  platform::win32::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())) ||
      FAILED(file->Load(Long(linkFile).c_str(), STGM_READ))) {
    return {};
  }
  wchar_t target[MAX_PATH] = {};
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return {};
  std::wstring full(4096, L'\0');
  const DWORD length = GetLongPathNameW(target, full.data(), static_cast<DWORD>(full.size()));
  if (length == 0 || length >= full.size()) return {};
  full.resize(length);
  return ToU16(full);
}

class LongPathWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::u16string id = u"instkit-long-" + ToU16(std::to_wstring(GetCurrentProcessId()));
    base = u"C:\\" + id + u"\\";
    // Four levels of 60 characters are there before, already past MAX_PATH, holding a
    // file of the user's; the installation folder below them is the installation's.
    existing = base + Level(u'a', 60) + u"\\" + Level(u'b', 60) + u"\\" + Level(u'c', 60) + u"\\" +
               Level(u'd', 60) + u"\\";
    app = existing + Level(u'e', 60) + u"\\";
    temp = base + u"temp\\";
    for (std::size_t end = base.find(u'\\', 3); end != std::u16string::npos;
         end = existing.find(u'\\', end + 1)) {
      CreateDirectoryW(Long(existing.substr(0, end)).c_str(), nullptr);
    }
    CreateDirectoryW(Long(temp).c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(existing + u"user.txt", "the user's own"));
    keyName = id;
    productKey = u"Software\\" + keyName;

    // The test package with names that add to the depth: two folders of 100 characters
    // each, a file name of 150, and the uninstaller beside the log.
    spec = WineSpec(keyName);
    docs = Level(u'D', 100);
    deep = Level(u'P', 100);
    readme = Level(u'r', 146) + u".txt";
    spec.body.folders = {{docs, 2}, {deep, 3}};
    spec.body.files[0].name = readme;
    spec.body.values[4].textData = docs + u"\\" + deep + u"\\tool.exe";
    spec.body.files.push_back({u"uninstall.exe", 2, 0});
    spec.contents.push_back(ReadBytes(INSTKIT_UNINSTALL_EXE));
    ASSERT_FALSE(spec.contents.back().empty());
    built = Build(spec);
  }
  void TearDown() override {
    RemoveTree(base);
    RegDeleteTreeW(HKEY_CURRENT_USER, WidePtr(productKey));
    RegDeleteKeyW(HKEY_CURRENT_USER, WidePtr(productKey));
    CoUninitialize();
  }

  InstallResult Run(int cancelAfter) { return Run(cancelAfter, app); }
  InstallResult Run(int cancelAfter, const std::u16string& folder) {
    InstallInput input = MakeInput(built, folder, 1);
    Recorder recorder(cancelAfter);
    const InstallResult result = Install(os, input, recorder);
    for (const auto& f : recorder.failures) ADD_FAILURE() << f;
    for (const auto& f : recorder.rollbackFailures) ADD_FAILURE() << "rollback: " << f;
    return result;
  }

  // The machine as far as the product can touch it; the longest path goes to *longest.
  std::vector<std::string> Machine(std::size_t* longest = nullptr) {
    std::vector<std::string> state;
    Tree(base, state, longest);
    Registry(productKey, state);
    std::sort(state.begin(), state.end());
    return state;
  }

  platform::win32::Win32Platform os;
  std::u16string base, existing, app, temp, keyName, productKey, docs, deep, readme;
  PackageSpec spec;
  BuiltPackage built;
};

TEST_F(LongPathWineTest, InstallsBeyondMaxPathAndItsLogUndoesIt) {
  const auto before = Machine();
  ASSERT_EQ(Run(0), InstallResult::Done);
  std::size_t longest = 0;
  const auto installed = Machine(&longest);
  EXPECT_GT(app.size(), 300u);
  EXPECT_GT(longest, 500u) << "the package's names add to the installation folder's depth";

  const std::u16string tool = app + docs + u"\\" + deep + u"\\tool.exe";
  EXPECT_EQ(ReadBytes(Long(app + readme)), spec.contents[0]);
  EXPECT_EQ(ReadBytes(Long(tool)), spec.contents[1]);
  EXPECT_TRUE(Exists(app + docs + u"\\empty.dat"));
  // The links point at their targets, both deeper than MAX_PATH.
  EXPECT_EQ(Utf16ToUtf8(LinkTarget(app + u"Tool.lnk")), Utf16ToUtf8(tool));
  std::u16string docsLink = LinkTarget(app + docs + u"\\" + deep + u"\\Docs.lnk");
  if (!docsLink.empty() && docsLink.back() == u'\\') docsLink.pop_back();  // a folder, spelled either way
  EXPECT_EQ(Utf16ToUtf8(docsLink), Utf16ToUtf8(app + docs));
  // The registry and the log keep the normal form of the paths.
  const std::string folderValue = Utf16ToUtf8(productKey) + " \"Folder\" 1";
  EXPECT_TRUE(std::any_of(installed.begin(), installed.end(),
                          [&](const std::string& line) { return line.rfind(folderValue, 0) == 0; }));
  const std::vector<std::uint8_t> log = ReadBytes(Long(app + u"Uninstall.udf"));
  ASSERT_FALSE(log.empty());
  const std::u16string normal = app;
  const auto* units = reinterpret_cast<const std::uint8_t*>(normal.data());
  EXPECT_NE(std::search(log.begin(), log.end(), units, units + normal.size() * 2), log.end())
      << "the log names the installation folder as the user gave it";

  EXPECT_TRUE(UndoInstall(os, ReadUninstallLog(log), app + u"Uninstall.udf").Finished());
  EXPECT_EQ(Machine(), before);
}

TEST_F(LongPathWineTest, CancelAfterAnyItemLeavesTheMachineAsBefore) {
  const auto before = Machine();
  constexpr int kItems = 2 + 4 + 2 + 8 + 2;  // folders, files, keys, values, shortcuts
  // Into the installation folder, and into one whose missing parents the run makes too.
  for (const std::u16string& folder : {app, app + Level(u'f', 60) + u"\\" + Level(u'g', 60) + u"\\"}) {
    for (int k = 1; k <= kItems; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(Run(k, folder), InstallResult::Canceled);
      EXPECT_EQ(Machine(), before);
    }
  }
}

TEST_F(LongPathWineTest, ItsUninstallerRunSilentlyFromTheDeepFolderRemovesIt) {
  const auto before = Machine();
  ASSERT_EQ(Run(0), InstallResult::Done);
  ASSERT_TRUE(Exists(app + u"uninstall.exe"));

  // CreateProcessW starts no program whose path is over MAX_PATH, in either form; the
  // short (8.3) form of the same path is how one is started from so deep a folder.
  wchar_t shortForm[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(Long(app + u"uninstall.exe").c_str(), shortForm, MAX_PATH);
  ASSERT_GT(length, 4u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::wstring program = std::wstring(shortForm).substr(4);  // without "\\?\"
  // Its log lies beside the base folder, so the comparison leaves it out; it shows why,
  // should the removal fail.
  const std::u16string logFile = base.substr(0, base.size() - 1) + u".log";
  std::wstring commandLine = L"\"" + program + L"\" /S \"/LOG=" + ToWide(logFile) + L"\"";
  SetEnvironmentVariableW(L"TEMP", WidePtr(temp));
  SetEnvironmentVariableW(L"TMP", WidePtr(temp));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &started))
      << "error " << GetLastError();
  UniqueHandle process(started.hProcess);
  CloseHandle(started.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.get(), &code);
  const std::vector<std::uint8_t> log = ReadBytes(Long(logFile));
  DeleteFileW(Long(logFile).c_str());
  EXPECT_EQ(code, 0u) << "0: everything removed; its log:\n" << std::string(log.begin(), log.end());

  // The uninstaller's copy leaves %TEMP% a moment after the installed program ends.
  std::vector<std::string> after;
  for (int i = 0; i < 200; ++i) {
    after = Machine();
    if (after == before) break;
    Sleep(100);
  }
  EXPECT_EQ(after, before);
}

// Windows lifts MAX_PATH from its unprefixed file calls only for programs that say they
// can take longer paths: the setup and the uninstaller do, in their manifests.
TEST(LongPathPrograms, TheSetupAndTheUninstallerDeclareThemselvesLongPathAware) {
  const std::string declared =
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>";
  for (const wchar_t* program : {INSTKIT_SETUP_EXE, INSTKIT_UNINSTALL_EXE}) {
    SCOPED_TRACE(Utf16ToUtf8(FromWide(program)));
    HMODULE module =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(text, SizeofResource(module, found));
    FreeLibrary(module);
    const std::size_t settings = manifest.find("<windowsSettings>");
    const std::size_t at = manifest.find(declared);
    EXPECT_NE(at, std::string::npos) << manifest;
    EXPECT_TRUE(settings < at && at < manifest.find("</windowsSettings>")) << "inside windowsSettings";
  }
}

}  // namespace
}  // namespace instkit::engine::testing
