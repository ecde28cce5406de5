// The engine against the real registry, files and shell links (Windows; run under Wine).
// Each test works in a folder under %TEMP% and a key under HKEY_CURRENT_USER\Software
// of its own, and removes both afterwards.

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/registry_data.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "base/text.h"
#include "engine/undo.h"
#include "wine_fixture.h"

namespace instkit::engine::testing {
namespace {

using platform::win32::ComPtr;
using platform::win32::UniqueHkey;

// The cast works because wchar_t is a 16-bit unit on Windows. The pointer borrows the string's
// buffer, so with a temporary, as in W(base + name), it is good only until the end of the full
// expression; don't store it.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Expected text bytes come from the engine's own TextData, so a match shows that the text arrived
// in the registry as the engine encodes it.
std::vector<std::uint8_t> Sz(const std::u16string& text) { return TextData(text).bytes; }

struct RegValue {
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  // Lets EXPECT_EQ compare optional values directly: type and bytes must both match, and a missing
  // value equals only nullopt.
  bool operator==(const RegValue&) const = default;
};

// RegQueryValueExW of HKCU\path\name; nullopt when the key or the value is missing.
std::optional<RegValue> QueryValue(const std::u16string& path, const std::u16string& name) {
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegValue value;
  DWORD size = 0;
  // Called without a buffer, this yields only the size; the second call fetches the bytes. Both
  // must succeed, and the last resize keeps just the count the second call reported.
  if (RegQueryValueExW(key.get(), W(name), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.data.resize(size);
  if (RegQueryValueExW(key.get(), W(name), nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.data.resize(size);
  return value;
}

bool KeyExists(const std::u16string& path) {
  UniqueHkey key;
  // Any failure to open counts as absent, not only a key that is missing.
  return RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS;
}

struct LinkInfo {
  std::u16string target, workingDir;
};

// Reads a link back through the shell link object.
std::optional<LinkInfo> ReadLink(const std::u16string& linkFile) {
  ComPtr<IShellLinkW> link;
  // Needs COM initialised on this thread, which SetUp does. The ComPtr locals release their
  // objects on return, so before TearDown calls CoUninitialize.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.Receive()))) {
    return std::nullopt;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive()))) return std::nullopt;
  if (FAILED(file->Load(W(linkFile), STGM_READ))) return std::nullopt;
  wchar_t target[MAX_PATH] = {};
  wchar_t dir[MAX_PATH] = {};
  // SLGP_RAWPATH returns the path as the link stores it, with environment variables left
  // unexpanded.
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::nullopt;
  if (FAILED(link->GetWorkingDirectory(dir, MAX_PATH))) return std::nullopt;
  return LinkInfo{U16(target), U16(dir)};
}

// A missing file gives an empty vector, just as an empty file does, so a test that expects an
// empty file must also ask Exists.
std::vector<std::uint8_t> FileBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(W(path)), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// True for files and folders alike.
bool Exists(const std::u16string& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// The tree below folder as text: each entry's path, and a file's size and bytes.
std::string Tree(const std::u16string& folder) {
  namespace fs = std::filesystem;
  const fs::path root(W(folder));
  std::error_code ec;
  // A missing root reads differently from an existing empty folder, which gives an empty string.
  // Tests can thus tell whether the folder itself was left behind.
  if (!fs::exists(root, ec)) return "<none>\n";
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::u16string relative = U16(fs::relative(it->path(), root).wstring());
    std::string line = Utf16ToUtf8(relative);
    if (it->is_directory()) {
      // The trailing backslash keeps a folder apart from a file of the same name: a folder reads
      // "Docs\", an empty file "empty.dat 0 []".
      line += "\\";
    } else {
      const std::vector<std::uint8_t> bytes = FileBytes(U16(it->path().wstring()));
      line += " " + std::to_string(bytes.size()) + " [" + std::string(bytes.begin(), bytes.end()) + "]";
    }
    lines.push_back(line);
  }
  // Directory iteration has no promised order; sorting makes two snapshots of the same tree equal
  // as text.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The registry below HKCU\path as text, as an export shows it: keys, and each value's
// name, type and bytes.
std::string Export(const std::u16string& path) {
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return "<none>\n";
  std::string out = "[" + Utf16ToUtf8(path) + "]\n";
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    // The call overwrites both lengths, so they are set afresh for each value. On input the name
    // length counts room for the terminator, on output it leaves it out. Test values must fit
    // these buffers, since the loop stops at the first result other than success.
    DWORD nameLength = 512;
    DWORD type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::string line = "\"" + Utf16ToUtf8(U16(std::wstring(name, nameLength))) + "\" " + std::to_string(type) + ":";
    // Bytes are written in decimal: the DWORD 0xA1B2C3D4 named Number becomes "Number" 4: 212 195
    // 178 161.
    for (DWORD b = 0; b < size; ++b) line += " " + std::to_string(data[b]);
    values.push_back(line);
  }
  std::sort(values.begin(), values.end());
  for (const auto& v : values) out += v + "\n";
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(U16(std::wstring(name, nameLength)));
  }
  std::sort(subkeys.begin(), subkeys.end());
  // Each subkey appends its own section after its parent's values, in sorted order, so the text
  // doesn't depend on enumeration order.
  for (const auto& sub : subkeys) out += Export(path + u"\\" + sub);
  return out;
}

class InstallWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The process id keeps test programs running at the same time out of each other's folder and
    // key.
    const std::u16string id = u"instkit-engine-test-" + U16(std::to_wstring(GetCurrentProcessId()));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name is appended directly. base and
    // app end with one too, and the tests rely on that when they add file names.
    base = U16(temp) + id + u"\\";
    app = base + u"New\\Product\\";  // neither level exists before the first run
    keyName = id;
    productKey = u"Software\\" + keyName;
    built = Build(WineSpec(keyName));
  }
  void TearDown() override {
    std::error_code ignored;
    // With an error_code, remove_all doesn't throw; after a rolled-back run the folder may already
    // be gone.
    std::filesystem::remove_all(std::filesystem::path(W(base)), ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, W(productKey));
    CoUninitialize();
  }

  // cancelAfter counts finished items, and 0 lets the run reach its end. Recorded failures become
  // test failures here, so tests that expect InstallResult::Failed call Install themselves.
  InstallResult Run(int cancelAfter, std::uint8_t langIndex = 1, const std::u16string& user = u"Jane Doe") {
    InstallInput input = MakeInput(built, app, langIndex);
    input.userName = user;
    input.organization = u"";
    Recorder recorder(cancelAfter);
    const InstallResult result = Install(os, input, recorder);
    for (const auto& f : recorder.failures) ADD_FAILURE() << f;
    return result;
  }

  platform::win32::Win32Platform os;
  // The machine as far as the package can touch it.
  std::string Machine() { return Tree(base) + Export(productKey); }

  std::u16string base, app, keyName, productKey;
  BuiltPackage built;
};

// Folders, files, keys, values and links, in the order they are installed, 17 in all: 1-2 are
// folders, 3-5 files, 6-7 keys, 8-15 values and 16-17 links.
constexpr int kWineItems = 2 + 3 + 2 + 8 + 2;

TEST_F(InstallWineTest, CompleteRunWritesFilesValuesAndLinksThatReadBack) {
  ASSERT_EQ(Run(0), InstallResult::Done);
  const PackageSpec spec = WineSpec(keyName);
  EXPECT_EQ(FileBytes(app + u"readme.txt"), spec.contents[0]);
  EXPECT_EQ(FileBytes(app + u"Docs\\Deep\\tool.exe"), spec.contents[1]);
  EXPECT_TRUE(Exists(app + u"Docs\\empty.dat"));
  EXPECT_TRUE(FileBytes(app + u"Docs\\empty.dat").empty());

  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::uint32_t today = InstallDayNumber({now.wYear, now.wMonth, now.wDay});
  // The number's four bytes as they lie in memory, lowest first, which is how a REG_DWORD's data
  // reads back.
  const std::vector<std::uint8_t> day(reinterpret_cast<const std::uint8_t*>(&today),
                                      reinterpret_cast<const std::uint8_t*>(&today) + 4);
  // An empty value name means the key's default value. Empty text still stores its terminator,
  // hence two zero bytes for Org, and nullopt demands that Skip was not written.
  const std::tuple<std::u16string, std::u16string, std::optional<RegValue>> values[] = {
      {productKey, u"User", RegValue{REG_SZ, Sz(u"Jane Doe")}},
      {productKey, u"Org", RegValue{REG_SZ, {0, 0}}},
      {productKey, u"Day", RegValue{REG_DWORD, day}},
      {productKey, u"Folder", RegValue{REG_SZ, Sz(app)}},
      {productKey, u"Tool", RegValue{REG_SZ, Sz(app + u"Docs\\Deep\\tool.exe")}},
      {productKey, u"Number", RegValue{REG_DWORD, {0xD4, 0xC3, 0xB2, 0xA1}}},
      {productKey + u"\\Sub", u"", RegValue{REG_SZ, Sz(u"Текст")}},
      {productKey, u"Skip", std::nullopt},
  };
  for (const auto& [key, name, value] : values) {
    EXPECT_EQ(QueryValue(key, name), value) << Utf16ToUtf8(name);
  }

  const auto tool = ReadLink(app + u"Tool.lnk");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->target, app + u"Docs\\Deep\\tool.exe");
  EXPECT_EQ(tool->workingDir, app + u"Docs\\Deep\\");
  const auto docs = ReadLink(app + u"Docs\\Deep\\Docs.lnk");
  ASSERT_TRUE(docs.has_value());
  EXPECT_EQ(docs->target, app + u"Docs\\");
  EXPECT_EQ(docs->workingDir, app + u"Docs\\");

  // The saved log undoes the whole installation on the real machine.
  const std::vector<std::uint8_t> log = FileBytes(app + u"Uninstall.udf");
  // FileBytes gives nothing for a missing log, so the test stops here rather than parse an empty
  // one.
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(UndoInstall(os, ReadUninstallLog(log), app + u"Uninstall.udf").Finished());
  // The log lies inside this folder, so the folder can go only if the undo removed the log file as
  // well.
  EXPECT_FALSE(Exists(app));
  EXPECT_FALSE(KeyExists(productKey));
}

TEST_F(InstallWineTest, RussianRunNamesTheLinksInRussian) {
  ASSERT_EQ(Run(0, 0), InstallResult::Done);
  const auto tool = ReadLink(app + u"Инструмент.lnk");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->target, app + u"Docs\\Deep\\tool.exe");
  EXPECT_TRUE(Exists(app + u"Docs\\Deep\\Документы.lnk"));
  // The English name must not appear beside the Russian one.
  EXPECT_FALSE(Exists(app + u"Tool.lnk"));
}

TEST_F(InstallWineTest, CancelAfterAnyItemRemovesEverything) {
  const std::string before = Machine();
  for (int k = 1; k <= kWineItems; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Run(k), InstallResult::Canceled);
    EXPECT_EQ(Machine(), before);  // the installation folder's missing parents included
    EXPECT_FALSE(Exists(base));
  }
}

TEST_F(InstallWineTest, CancelOverAnEarlierInstallationGivesItBackWhole) {
  // The name differs from Run's default "Jane Doe", so a value the canceled run had overwritten
  // and not restored would show.
  ASSERT_EQ(Run(0, 1, u"Earlier User"), InstallResult::Done);
  const std::string before = Machine();
  // After the first folder, the first file, the last file, a key, a value, the last link.
  for (const int k : {1, 3, 5, 7, 12, kWineItems}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Run(k), InstallResult::Canceled);
    EXPECT_EQ(Machine(), before);
    EXPECT_EQ(QueryValue(productKey, u"User"), (RegValue{REG_SZ, Sz(u"Earlier User")}));
  }
  // The earlier log is still the one that removes the installation.
  const std::vector<std::uint8_t> log = FileBytes(app + u"Uninstall.udf");
  EXPECT_TRUE(UndoInstall(os, ReadUninstallLog(log), app + u"Uninstall.udf").Finished());
  EXPECT_FALSE(Exists(app));
  EXPECT_FALSE(KeyExists(productKey));
}

TEST_F(InstallWineTest, KeyThatCannotBeCreatedFailsAndRollsBack) {
  // The registry refuses a subkey path that starts with a backslash.
  PackageSpec spec = WineSpec(keyName);
  // Only the second key is bad, so the run has already made earlier items when it fails and the
  // rollback has real work to do.
  spec.body.keys[1].name = u"\\Bad";
  built = Build(spec);
  const std::string before = Machine();
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(built, app), recorder), InstallResult::Failed);
  EXPECT_EQ(recorder.failures.size(), 1u);
  EXPECT_TRUE(recorder.rollbackFailures.empty());
  EXPECT_EQ(Machine(), before);
  EXPECT_FALSE(Exists(base));
  EXPECT_FALSE(KeyExists(productKey));
}

TEST_F(InstallWineTest, AFolderInTheWayOfAFileFailsAndRollsBackToTheCleanMachine) {
  // A folder bears the name of the package's file Docs\empty.dat, so the file cannot be
  // created; the folder is the user's and stays, everything else goes.
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(W(app + u"Docs\\empty.dat"))));
  const std::string before = Machine();
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(built, app), recorder), InstallResult::Failed);
  // Fatal on mismatch, because the next line reads the first entry.
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_NE(recorder.failures[0].find("empty.dat"), std::string::npos) << recorder.failures[0];
  EXPECT_TRUE(recorder.rollbackFailures.empty());
  EXPECT_EQ(Machine(), before);
  EXPECT_FALSE(Exists(app + u"readme.txt"));
  EXPECT_FALSE(Exists(app + u"Uninstall.udf"));
}

}  // namespace
}  // namespace instkit::engine::testing
