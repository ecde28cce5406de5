// Format 2's registry items against the real registry (Windows; run under Wine): values
// of every type read back with their types and bytes, the Path before and after, the file
// type's and the URL protocol's open command resolved by the shell (AssocQueryStringW),
// then the saved log undone to the machine as it was. Each scope in turn; the test's
// extension, ProgID, scheme and folder are its own, and the Path is put back afterwards.

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/install.h"
#include "engine/registry_items.h"
#include "engine/undo.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::win32::UniqueHkey;

// Install and undo are checked against the live registry by comparing raw bytes, with expected
// values built by hand. The fixture builds one package under names made from the process id and
// records the Path before anything is installed. The test body installs, compares, then hands the
// log written by the install to the undo and checks that keys, Path and folder are as before.
// Order matters: the Path must be captured before the install, and the log read into memory before
// the undo deletes its folder. A second test makes the same round trip for a key in the 32-bit
// view.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Type and bytes are compared together, so the same text stored as REG_SZ and as REG_EXPAND_SZ
// counts as different.
struct RegValue {
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// A missing key and a missing value both give nullopt, while a value without data gives a RegValue
// with empty data. An empty name reads the key's default value.
std::optional<RegValue> Query(HKEY root, const std::u16string& path, const std::u16string& name) {
  UniqueHkey key;
  if (RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return std::nullopt;
  RegValue value;
  DWORD size = 0;
  // With no buffer, this call only reports the type and the size in bytes; the second call fetches
  // the data.
  if (RegQueryValueExW(key.get(), W(name), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  if (RegQueryValueExW(key.get(), W(name), nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The second call sets size to the bytes it really wrote, so a value that shrank in between is
  // trimmed.
  value.data.resize(size);
  return value;
}

bool KeyExists(HKEY root, const std::u16string& path) {
  UniqueHkey key;
  return RegOpenKeyExW(root, W(path), 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS;
}

// Builds the stored form of a string: UTF-16 with the low byte first, then a two-byte terminator.
// "A" becomes 41 00 00 00.
std::vector<std::uint8_t> Sz(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Trailing NULs are dropped because registry strings may be stored with or without a terminator. A
// missing value gives "(none)", which stays distinct from an empty one.
std::u16string TextOf(const std::optional<RegValue>& value) {
  std::u16string text;
  if (!value) return u"(none)";
  // Testing i + 1 rather than size() - 1 keeps empty data from wrapping around, and skips an odd
  // last byte.
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
    text.push_back(static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8)));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// What the shell runs for `what` (an extension or a scheme) when it is opened.
std::u16string AssocCommand(const std::u16string& what) {
  wchar_t out[1024];
  // Counted in characters, not bytes.
  DWORD size = 1024;
  if (FAILED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, W(what), L"open", out, &size))) return u"(none)";
  return U16(out);
}

class RegistryItemsWine : public ::testing::TestWithParam<InstallScope> {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart. Both scopes may run in one process and share these
    // names, so TearDown has to clear them between runs.
    id = u"ikreg" + U16(std::to_wstring(GetCurrentProcessId()));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path ending in a backslash, so the id is appended directly.
    folder = U16(temp) + id + u"\\";
    ext = u"." + id;
    progId = u"Instkit.Test." + id;
    scheme = id;
    key = u"Software\\" + id;
    root = GetParam() == InstallScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    env = EnvironmentKeyPath(GetParam());
    pathBefore = Query(root, env, u"Path");

    PackageSpec spec;
    spec.header.title = u"Registry items";
    spec.body.folders = {{u"bin", 2}};
    spec.body.files = {{u"tool.exe", 3, 0}};
    spec.contents = {Bytes(64, 9)};
    spec.body.keys = {{key, 2, 1}};
    // The body expects these back as REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD and
    // REG_BINARY, in this order. {2} becomes the install folder and {3} its bin folder, while
    // %TEMP% must stay unexpanded. The eight bytes of Big all differ, so a swapped or cut value
    // shows.
    spec.body.items.values = {
        {u"Home", 5, 1, u"{3}\\tool.exe;%TEMP%", {}, 0, {}},
        {u"Dirs", 5, 2, u"", {u"{2}", u"two"}, 0, {}},
        {u"Flags", 5, 3, u"", {}, 0xFFFFFFFE, {}},
        {u"Big", 5, 4, u"", {}, 0x1122334455667788ull, {}},
        {u"Blob", 5, 5, u"", {}, 0, {0x0a, 0x00, 0xff}},
    };
    spec.body.items.paths = {{3, 0}};
    spec.body.items.fileTypes = {{ext, progId, u"Test document", 0, 0, u"\"%1\""}};
    spec.body.items.urlProtocols = {{scheme, u"Test link", 0, u"--url \"%1\""}};
    spec.body.logFolder = 2;
    package = BuildFormat2(spec);
  }
  // Runs after a failed assertion too, so it doesn't rely on the undo. Results are ignored because
  // after a good undo most of this is already gone.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(W(folder)), ignored);
    // The test's own key lies below HKEY_CURRENT_USER in both scopes, unlike the classes, which
    // follow root.
    RegDeleteTreeW(HKEY_CURRENT_USER, W(key));
    const std::u16string classes = u"Software\\Classes\\";
    for (const std::u16string& k : {ext, progId, scheme}) RegDeleteTreeW(root, W(classes + k));
    // The Path as it was, whatever the test left.
    UniqueHkey e;
    if (RegOpenKeyExW(root, W(env), 0, KEY_SET_VALUE, e.Receive()) == ERROR_SUCCESS) {
      if (pathBefore) {
        // Type and raw bytes go back unchanged, including whatever terminator the value had.
        RegSetValueExW(e.get(), L"Path", 0, pathBefore->type, pathBefore->data.data(),
                       static_cast<DWORD>(pathBefore->data.size()));
      } else {
        RegDeleteValueW(e.get(), L"Path");
      }
    }
  }

  std::u16string id, folder, ext, progId, scheme, key, env;
  HKEY root = HKEY_CURRENT_USER;
  std::optional<RegValue> pathBefore;
  std::vector<std::uint8_t> package;
  platform::win32::Win32Platform os;
};

TEST_P(RegistryItemsWine, EachItemReadsBackAndTheUndoLeavesTheMachineAsItWas) {
  InstallInput input = MakeInput2(package, folder, 1);
  input.scope = GetParam();
  Recorder recorder;
  ASSERT_EQ(Install(os, input, recorder), InstallResult::Done) << recorder.failures.front();

  // Without the trailing backslash, which is how {2} expands.
  const std::u16string app = folder.substr(0, folder.size() - 1);
  const std::u16string tool = folder + u"bin\\tool.exe";
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, u"Home"), (RegValue{REG_EXPAND_SZ, Sz(tool + u";%TEMP%")}));
  // Each string carries its own terminator and one more ends the list: app, NUL, two, NUL, NUL.
  std::vector<std::uint8_t> multi = Sz(app);
  for (const std::uint8_t b : Sz(u"two")) multi.push_back(b);
  multi.push_back(0);
  multi.push_back(0);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, u"Dirs"), (RegValue{REG_MULTI_SZ, multi}));
  // Low byte first, so 0xFFFFFFFE is stored as FE FF FF FF.
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, u"Flags"), (RegValue{REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, u"Big"),
            (RegValue{REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}}));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, key, u"Blob"), (RegValue{REG_BINARY, {0x0a, 0x00, 0xff}}));

  const std::u16string bin = folder + u"bin";
  const std::optional<RegValue> pathAfter = Query(root, env, u"Path");
  ASSERT_TRUE(pathAfter.has_value());
  // An existing Path keeps its type; a newly created one is REG_EXPAND_SZ.
  EXPECT_EQ(pathAfter->type, pathBefore ? pathBefore->type : DWORD{REG_EXPAND_SZ});
  const std::u16string before = pathBefore ? TextOf(pathBefore) : u"";
  // C:\a becomes C:\a;bin and C:\a; becomes the same without a doubled semicolon, bin standing
  // here for the full folder. An empty or missing Path becomes the folder alone.
  EXPECT_EQ(TextOf(pathAfter), before.empty() ? bin : before + (before.back() == u';' ? u"" : u";") + bin);

  // Wine's classes root shows the machine's classes alone, so a user's file type is read
  // from its own key; the machine's is resolved as the shell resolves it.
  if (GetParam() == InstallScope::Machine) {
    EXPECT_EQ(AssocCommand(ext), u"\"" + tool + u"\" \"%1\"");
  } else {
    EXPECT_EQ(Query(root, u"Software\\Classes\\" + progId + u"\\shell\\open\\command", u""),
              (RegValue{REG_SZ, Sz(u"\"" + tool + u"\" \"%1\"")}));
  }
  EXPECT_EQ(Query(root, u"Software\\Classes\\" + scheme + u"\\shell\\open\\command", u""),
            (RegValue{REG_SZ, Sz(u"\"" + tool + u"\" --url \"%1\"")}));
  // The ProgID is the name of the value, which carries no data.
  EXPECT_EQ(Query(root, u"Software\\Classes\\" + ext + u"\\OpenWithProgids", progId), (RegValue{REG_NONE, {}}));

  const std::u16string logFile = folder + u"Uninstall.udf";
  std::vector<std::uint8_t> log;
  ASSERT_EQ(os.ReadFileBytes(logFile, 1 << 20, log), ERROR_SUCCESS);
  const UndoReport report = UndoInstall(os, ReadUninstallLog(log), logFile);
  EXPECT_TRUE(report.Finished());
  for (const UndoneItem& item : report.items) EXPECT_TRUE(item.outcome.Removed()) << KeptText(item.outcome);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
  // Compares type and bytes; if there was no Path before, there must be none now.
  EXPECT_EQ(Query(root, env, u"Path"), pathBefore);
  for (const std::u16string& k : {ext, progId, scheme}) EXPECT_FALSE(KeyExists(root, u"Software\\Classes\\" + k)) << Utf16ToUtf8(k);
  EXPECT_EQ(AssocCommand(ext), u"(none)");
  // The folder held the log as well, so the undo must have removed that too.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(W(folder))));
}

// A key in the 32-bit view: its value is read back through KEY_WOW64_32KEY (in a 64-bit
// prefix, below HKLM\Software\Wow6432Node), never through the 64-bit view; the undo
// takes it away there.
TEST(RegistryItemsWineView, AKeyOfThe32BitViewIsWrittenThereAndUndoneThere) {
  const std::u16string id = u"ikview" + U16(std::to_wstring(GetCurrentProcessId()));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::u16string folder = U16(temp) + id + u"\\";
  const std::u16string key = u"Software\\" + id;
  PackageSpec spec;
  spec.header.title = u"Registry view";
  spec.body.keys = {{key, 3, 1, 1}};
  spec.body.items.values = {{u"Flags", 5, 3, u"", {}, 32, {}}};
  spec.body.logFolder = 2;
  const std::vector<std::uint8_t> package = BuildFormat2(spec);
  platform::win32::Win32Platform os;
  InstallInput input = MakeInput2(package, folder, 1);
  input.scope = InstallScope::Machine;
  Recorder recorder;
  ASSERT_EQ(Install(os, input, recorder), InstallResult::Done) << recorder.failures.front();

  // Unlike Query, this names the registry view explicitly. The eight-byte buffer is ample for a
  // REG_DWORD; a larger value would fail and read as missing.
  const auto query = [&](REGSAM view) -> std::optional<RegValue> {
    UniqueHkey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_QUERY_VALUE | view, k.Receive()) != ERROR_SUCCESS)
      return std::nullopt;
    RegValue value{0, std::vector<std::uint8_t>(8)};
    DWORD size = 8;
    if (RegQueryValueExW(k.get(), L"Flags", nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
      return std::nullopt;
    value.data.resize(size);
    return value;
  };
  EXPECT_EQ(query(KEY_WOW64_32KEY), (RegValue{REG_DWORD, {32, 0, 0, 0}}));
  // Absence here shows the value was not written to both views.
  EXPECT_EQ(query(KEY_WOW64_64KEY), std::nullopt);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\" + id, u"Flags"), (RegValue{REG_DWORD, {32, 0, 0, 0}}));

  const std::u16string logFile = folder + u"Uninstall.udf";
  std::vector<std::uint8_t> log;
  ASSERT_EQ(os.ReadFileBytes(logFile, 1 << 20, log), ERROR_SUCCESS);
  const UndoReport report = UndoInstall(os, ReadUninstallLog(log), logFile);
  EXPECT_TRUE(report.Finished());
  for (const UndoneItem& item : report.items) EXPECT_TRUE(item.outcome.Removed()) << KeptText(item.outcome);
  EXPECT_EQ(query(KEY_WOW64_32KEY), std::nullopt);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\" + id));
  // Has nothing to delete after a good undo; the view flag is needed to reach the same key the
  // install wrote.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(key), KEY_WOW64_32KEY, 0);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(W(folder)), ignored);
}

// Runs the fixture's test once for each scope, with User or Machine as the name's suffix. The
// Machine run writes below HKEY_LOCAL_MACHINE and needs the rights to do so.
INSTANTIATE_TEST_SUITE_P(Scopes, RegistryItemsWine, ::testing::Values(InstallScope::User, InstallScope::Machine),
                         [](const auto& info) { return info.param == InstallScope::User ? "User" : "Machine"; });

}  // namespace
}  // namespace instkit::engine::testing
