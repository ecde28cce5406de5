// uninstall.exe under Wine against the real registry and files: an installation laid
// out as the engine leaves it (files, folders, keys, values, the log, the uninstaller
// itself), removed silently; the machine compared before and after as a whole (the
// test's folder tree, its registry key, and a %TEMP% of the test's own, which the
// uninstaller inherits); tampered logs and unusable command lines change nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "records/uninstall_log.h"

#ifndef INSTKIT_UNINSTALL_EXE
#error "INSTKIT_UNINSTALL_EXE names the uninstall.exe under test"
#endif

namespace instkit::uninstaller {
namespace {

namespace fs = std::filesystem;

// Every path below root with its size, and every key and value below the key, as text.
// A folder that goes while it is walked (the uninstaller's copy ending) ends the walk
// instead of throwing.
std::set<std::wstring> Tree(const fs::path& root) {
  std::set<std::wstring> entries;
  std::error_code ec;
  if (!fs::exists(root, ec)) return entries;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::wstring line = it->path().wstring();
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) line += L" " + std::to_wstring(it->file_size(sizeError));
    entries.insert(line);
  }
  return entries;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8(AsU16(text)); }

// The lines of a log without their "[   0.123] " times, and the times in milliseconds.
std::vector<std::string> LogEvents(const std::string& log, std::vector<long>* times = nullptr) {
  std::vector<std::string> events;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    const std::size_t close = line.find("] ");
    if (line.size() > 1 && line[0] == '[' && close != std::string::npos) {
      events.push_back(line.substr(close + 2));
      if (times) times->push_back(std::lround(std::stod(line.substr(1, close - 1)) * 1000));
    } else {
      events.push_back("UNTIMED " + line);
    }
    start = end + 2;
  }
  return events;
}

void Registry(HKEY key, const std::wstring& path, std::set<std::wstring>& out) {
  out.insert(path);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0;
    BYTE data[512];
    DWORD size = sizeof(data);
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::wstring line = path + L" = " + name + L" " + std::to_wstring(type) + L":";
    for (DWORD b = 0; b < size; ++b) line += std::to_wstring(data[b]) + L",";
    out.insert(line);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Registry(sub, path + L"\\" + name, out);
      RegCloseKey(sub);
    }
  }
}

// Runs a Unix program (Wine starts them like any other, with a handle that cannot be
// waited for) and waits at most 10 seconds until done() says its work is there.
bool RunUnix(const std::wstring& program, const std::wstring& arguments, const std::function<bool()>& done) {
  std::wstring commandLine = program + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW((L"Z:" + program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hProcess);
  CloseHandle(started.hThread);
  for (int i = 0; i < 100 && !done(); ++i) Sleep(100);
  return done();
}

// The Unix name of a Windows path, quoted for a command line; empty off Wine.
std::wstring UnixName(const std::wstring& path) {
  using WineUnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<WineUnixName>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(path.c_str());
  if (!name) return {};
  const std::wstring quoted = L"\"" + ToWide(Utf8ToUtf16(name)) + L"\"";
  HeapFree(GetProcessHeap(), 0, name);
  return quoted;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Wine 8 makes no link of its own: CreateSymbolicLinkW reports success and makes
// nothing, FSCTL_SET_REPARSE_POINT gives ERROR_NOT_SUPPORTED, cmd's mklink makes nothing.
// A Unix symbolic link to a folder inside the prefix, though, is what Wine reports as a
// link (FILE_ATTRIBUTE_REPARSE_POINT with FILE_ATTRIBUTE_DIRECTORY), and what lies below
// it is the target's. True when such a link stands at path, leading to target.
bool MakeFolderLink(const std::wstring& path, const std::wstring& target) {
  const std::wstring from = UnixName(target), at = UnixName(path);
  return !from.empty() && !at.empty() && RunUnix(L"/bin/ln", L"-s " + from + L" " + at, [&] {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  });
}

// Removes the link alone: Wine's RemoveDirectoryW would act on the target.
bool RemoveFolderLink(const std::wstring& path) {
  return RunUnix(L"/bin/rm", UnixName(path), [&] { return Attributes(path) == INVALID_FILE_ATTRIBUTES; });
}

class UninstallWineTest : public ::testing::Test {
 protected:
  UninstallWineTest() {
    static int serial = 0;
    tag_ =
        L"InstkitUninstallTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
    root_ = L"C:\\" + tag_ + L"\\";
    install_ = root_ + L"Program Files\\Product\\";
    temp_ = root_ + L"temp\\";
    fs::create_directories(temp_);
    // The installation folder's parent was there before, as Program Files is.
    fs::create_directories(root_ + L"Program Files");
    keyBase_ = L"Software\\" + tag_;
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, keyBase_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegCloseKey(key);
  }
  ~UninstallWineTest() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, keyBase_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, keyBase_.c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::set<std::wstring> Machine() {
    std::set<std::wstring> state = Tree(root_);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyBase_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      Registry(key, keyBase_, state);
      RegCloseKey(key);
    }
    return state;
  }

  // Lays out what an installation leaves: files in the installation folder and in a
  // two-level folder, the uninstaller and its log in "app", a flagged key with values,
  // a value on a key that stays. `extra` is one more file entry for the log, in
  // folder extraFolder (a tampered name); empty for none.
  void Install(const std::u16string& extra = {}, std::uint16_t extraFolder = 2) {
    fs::create_directories(install_ + L"Data\\Maps");
    fs::create_directories(install_ + L"app");
    std::ofstream(fs::path(install_ + L"readme.txt")) << "readme";
    std::ofstream(fs::path(install_ + L"Data\\Maps\\map.bin")) << "map";
    ASSERT_TRUE(CopyFileW(INSTKIT_UNINSTALL_EXE, (install_ + L"app\\uninstall.exe").c_str(), FALSE));
    HKEY product = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, (keyBase_ + L"\\Vendor\\Product").c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &product, nullptr);
    const wchar_t text[] = L"C:\\x";
    RegSetValueExW(product, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    RegCloseKey(product);
    HKEY base = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, keyBase_.c_str(), 0, KEY_ALL_ACCESS, &base);
    const DWORD one = 1;
    RegSetValueExW(base, L"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(base);

    // Folders: 2 the installation folder, 3 "Data\Maps\", 4 "app\"; keys: 5 the test's
    // base key (kept), 6 "Vendor\Product" below it (flagged).
    UninstallLogWriter w;
    w.BeginFolders(u"Продукт", 2, ToU16(install_));
    w.AddFolder(u"Data\\Maps\\", 2);
    w.AddFolder(u"app\\", 2);
    w.BeginFiles(extra.empty() ? 3 : 4);
    w.AddFile(u"readme.txt", 2);
    w.AddFile(u"map.bin", 3);
    if (!extra.empty()) w.AddFile(extra, extraFolder);
    w.AddFile(u"uninstall.exe", 4);
    w.BeginKeys(2);
    w.AddKey(ToU16(keyBase_), 2, 0);
    w.AddKey(u"Vendor\\Product", 5, 1);
    w.BeginValues(2);
    w.AddValue(u"InstallLocation", 6);
    w.AddValue(u"Installed", 5);
    w.BeginShortcuts(0);
    std::ofstream log(fs::path(install_ + L"app\\Uninstall.udf"), std::ios::binary | std::ios::trunc);
    log.write(reinterpret_cast<const char*>(w.Bytes().data()),
              static_cast<std::streamsize>(w.Bytes().size()));
  }

  // Runs the installed uninstaller with its own %TEMP%, in currentFolder (empty: the
  // test's own); returns its exit code.
  DWORD Run(const std::wstring& arguments, const std::wstring& currentFolder = {}) {
    const std::wstring program = install_ + L"app\\uninstall.exe";
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &started)) {
      ADD_FAILURE() << "uninstall.exe did not start: " << GetLastError();
      return 0xFFFFFFFF;
    }
    WaitForSingleObject(started.hProcess, 120000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return code;
  }

  // The temporary copy ends a moment after the installed program: wait for its folder
  // to go, at most 20 seconds.
  bool TempEmptySoon() {
    for (int i = 0; i < 200; ++i) {
      if (Tree(temp_).empty()) return true;
      Sleep(100);
    }
    return false;
  }

  std::wstring tag_, root_, install_, temp_, keyBase_;
};

TEST_F(UninstallWineTest, SilentRemovalLeavesTheMachineAsBeforeTheInstallation) {
  const auto before = Machine();
  Install();
  ASSERT_NE(Machine(), before);
  EXPECT_EQ(Run(L"/S"), 0u);
  // The installation is gone when the exit code arrives; only the copy's folder may
  // still be on its way out.
  auto after = Machine();
  std::erase_if(after, [&](const std::wstring& line) { return line.rfind(temp_, 0) == 0; });
  auto expected = before;
  std::erase_if(expected, [&](const std::wstring& line) { return line.rfind(temp_, 0) == 0; });
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(TempEmptySoon());
  EXPECT_EQ(Machine(), before);
}

TEST_F(UninstallWineTest, FileInUseMakesTheRemovalPartial) {
  Install();
  HANDLE held = CreateFileW((install_ + L"readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run(L"/S"), 1u);
  CloseHandle(held);
  EXPECT_TRUE(fs::exists(install_ + L"readme.txt"));
  EXPECT_FALSE(fs::exists(install_ + L"app"));
  EXPECT_TRUE(TempEmptySoon()) << ::testing::PrintToString(Tree(temp_));
}

TEST_F(UninstallWineTest, RefusedLogsAndCommandLinesChangeNothing) {
  struct Case {
    const char* what;
    std::wstring arguments;
    std::u16string extraFile;  // one more file entry in the log, in the installation folder
    DWORD code;
  };
  const std::vector<Case> cases = {
      {"unknown switch", L"/quiet", u"", 3},
      {"switch twice", L"/S /S", u"", 3},
      {"file name with ..", L"/S", u"..\\..\\temp", 4},
      {"rooted file name", L"/S", u"\\Windows\\win.ini", 4},
      {"drive file name", L"/S", u"C:\\Windows\\win.ini", 4},
      {"stream file name", L"/S", u"readme.txt:Zone.Identifier", 4},
      {"device file name", L"/S", u"NUL", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(c.extraFile);
    const auto installed = Machine();
    EXPECT_EQ(Run(c.arguments), c.code);
    // Refused before any copy is made: nothing changes, not even in %TEMP%.
    EXPECT_EQ(Machine(), installed);
  }
}

TEST_F(UninstallWineTest, MissingLogIsReportedAndNothingIsRemoved) {
  Install();
  fs::remove(install_ + L"app\\Uninstall.udf");
  const auto installed = Machine();
  EXPECT_EQ(Run(L"/S"), 4u);
  EXPECT_EQ(Machine(), installed);
}

TEST_F(UninstallWineTest, LogNamesEachEntryRemovedOrKeptAndTheResult) {
  Install();
  // A file in use stays, and so does the folder that holds it.
  HANDLE held = CreateFileW((install_ + L"readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::wstring caller = root_ + L"caller\\";
  fs::create_directories(caller);
  // A relative /LOG is the caller's: the copy, which runs elsewhere, writes there too.
  EXPECT_EQ(Run(L"/S /LOG=remove.log", caller), 1u);
  CloseHandle(held);
  EXPECT_TRUE(TempEmptySoon()) << ::testing::PrintToString(Tree(temp_));

  std::vector<long> times;
  const std::vector<std::string> events = LogEvents(ReadText(caller + L"remove.log"), &times);
  const std::string hkcu = "HKEY_CURRENT_USER\\" + Utf8(keyBase_);
  const std::vector<std::string> expected = {
      "command line /S /LOG=remove.log",
      "log " + Utf8(install_) + "app\\Uninstall.udf",
      "product \"Продукт\"",
      "folder " + Utf8(install_),
      // A log without a language section: the locale's rule, English under the test's locale.
      "language en",
      // The Restart Manager is asked about the two files still at their names (the
      // program was moved aside). Wine's lists nobody, though this test holds readme.txt:
      // Windows would name the test's own process here, left running.
      "files in use: none of 2 files is held by a program",
      "kept file " + Utf8(install_) + "readme.txt (in use or access denied)",
      "removed file " + Utf8(install_) + "Data\\Maps\\map.bin",
      "removed file " + Utf8(install_) + "app\\uninstall.exe",
      "removed value " + hkcu + "\\Vendor\\Product\\InstallLocation",
      "removed value " + hkcu + "\\Installed",
      "kept key " + hkcu + " (not flagged for removal)",
      "removed key " + hkcu + "\\Vendor\\Product",
      "kept folder " + Utf8(install_) + " (not empty or in use)",
      "removed folder " + Utf8(install_) + "Data\\Maps\\",
      "removed folder " + Utf8(install_) + "app\\",
      "result 1 partly removed",
  };
  ASSERT_GE(events.size(), expected.size() + 2) << ::testing::PrintToString(events);
  EXPECT_EQ(events.front().rfind("uninstall ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end() - 1), expected);
  EXPECT_EQ(events.back().rfind("elapsed ", 0), 0u);
  // One clock for both processes: the copy's lines count from the caller's start too
  // (the two clocks' readings may differ by a few milliseconds).
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i], times[i - 1] - 20) << events[i] << "\n" << ::testing::PrintToString(times);
  }
}

TEST_F(UninstallWineTest, LogOfARefusalAndALogThatCannotBeWritten) {
  Install(u"..\\..\\temp");
  const auto installed = Machine();
  const std::wstring log = root_ + L"refused.log";
  EXPECT_EQ(Run(L"/S \"/LOG=" + log + L"\""), 4u);
  const std::vector<std::string> events = LogEvents(ReadText(log));
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[2].rfind(
                "failed: the uninstall log \"" + Utf8(install_) + "app\\Uninstall.udf\" is refused: ", 0),
            0u)
      << events[2];
  EXPECT_EQ(events[3], "result 4 no usable uninstall log");
  fs::remove(log);
  EXPECT_EQ(Machine(), installed);

  // No uninstall log at all: the system's reason.
  Install();
  fs::remove(install_ + L"app\\Uninstall.udf");
  EXPECT_EQ(Run(L"/S \"/LOG=" + log + L"\""), 4u);
  const std::vector<std::string> missing = LogEvents(ReadText(log));
  ASSERT_EQ(missing.size(), 5u) << ::testing::PrintToString(missing);
  EXPECT_EQ(missing[2].rfind(
                "failed: the uninstall log \"" + Utf8(install_) + "app\\Uninstall.udf\" cannot be read: ", 0),
            0u)
      << missing[2];
  EXPECT_GT(missing[2].size(), missing[2].find("cannot be read: ") + 16) << "an empty reason";
  fs::remove(log);

  // A log that cannot be created makes the command line unusable, before anything else.
  Install();
  const auto again = Machine();
  EXPECT_EQ(Run(L"/S \"/LOG=" + root_ + L"no such folder\\x.log\""), 3u);
  EXPECT_EQ(Machine(), again);
}

// A folder of the product moved away and replaced by a link to it before the removal
// (anyone who may write to the installation folder can do it while the removal waits to
// be elevated): uninstall.exe never enters the link, so the moved folder keeps every
// file; what stays is logged with its reason and the result is "partly removed". The
// link itself stays too under Wine, whose RemoveDirectoryW acts on a Unix link's target
// (and fails on one that holds files); Windows removes the link alone.
TEST_F(UninstallWineTest, NoRemovalFollowsALinkInTheProductsPlace) {
  struct Case {
    const char* what;
    std::wstring place;             // below install_ ("" for install_ itself), moved to root_\Outside
    std::vector<std::string> kept;  // below install_, each "reached through a link"
  };
  const std::vector<Case> cases = {
      {"the product's own folder", L"Data\\Maps", {"file Data\\Maps\\map.bin"}},
      {"a middle level of a folder's name", L"Data", {"file Data\\Maps\\map.bin", "folder Data\\Maps\\"}},
      {"the installation folder itself",
       L"",
       {"file readme.txt", "file Data\\Maps\\map.bin", "file app\\uninstall.exe", "folder Data\\Maps\\",
        "folder app\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install();
    std::wstring place = install_ + c.place;
    if (place.back() == L'\\') place.pop_back();
    const std::wstring outside = root_ + L"Outside";
    fs::create_directories(outside);
    ASSERT_TRUE(MoveFileW(place.c_str(), (outside + L"\\moved").c_str())) << GetLastError();
    const auto moved = Tree(outside);
    ASSERT_GE(moved.size(), 2u);
    ASSERT_TRUE(MakeFolderLink(place, outside + L"\\moved")) << "Wine did not make or see the link";

    const std::wstring log = root_ + L"links.log";
    EXPECT_EQ(Run(L"/S \"/LOG=" + log + L"\""), 1u);
    // The removal is over when the result arrives; the copy's own ending (its folder in
    // %TEMP%) is the other tests' concern, but it should end before the next case starts.
    (void)TempEmptySoon();
    // The program that ran is among what stays: its temporary copy neither moves it aside
    // nor deletes it when it was reached through a link.
    EXPECT_EQ(Tree(outside), moved);
    std::vector<std::string> kept;
    for (const std::string& event : LogEvents(ReadText(log))) {
      if (event.find("(reached through a link)") != std::string::npos) kept.push_back(event);
    }
    std::vector<std::string> expected;
    for (const std::string& k : c.kept) {
      const std::size_t space = k.find(' ');
      expected.push_back("kept " + k.substr(0, space) + " " + Utf8(install_) + k.substr(space + 1) +
                         " (reached through a link)");
    }
    EXPECT_EQ(kept, expected);

    ASSERT_TRUE(RemoveFolderLink(place));
    std::error_code ec;
    fs::remove_all(install_, ec);
    fs::remove_all(outside, ec);
    fs::remove(log, ec);
  }
}

}  // namespace
}  // namespace instkit::uninstaller
