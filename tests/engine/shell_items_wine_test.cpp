// A shortcut with every property a link holds, against the real shell link object
// (Windows; run under Wine): made by the engine from a format 2 package, read back
// through IShellLinkW and the link's property store, then uninstalled to the clean
// machine. And the two ways a program is started (platform::StartProgram), each seen by
// the file the started program writes.

#include <gtest/gtest.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/install.h"
#include "engine/undo.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::win32::ComPtr;

// System.AppUserModel.ID
constexpr PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Only the pointer type changes, since wchar_t and char16_t are both 16 bits wide on Windows. The
// pointer belongs to `s`, so one taken from a temporary such as `app + u"x"` is good only until
// the end of that full expression.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Folders count as well as files. A failed query of whatever cause reads as absent.
bool Exists(const std::u16string& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// What a link holds, read through the shell link object and its property store.
struct LinkRead {
  // The field order matters: the expected links below are built by position, six strings first,
  // then the icon index and the show command.
  std::u16string target, workingDir, arguments, iconFile, description, appId;
  int iconIndex = 0;
  int show = 0;
  // Compares all eight fields, so a test that cannot vouch for one has to overwrite it in the
  // expected value first.
  bool operator==(const LinkRead&) const = default;
};

// GoogleTest finds this through the argument's type and prints both links in readable form when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const LinkRead& l) {
  return out << Utf16ToUtf8(l.target) << " | " << Utf16ToUtf8(l.workingDir) << " | "
             << Utf16ToUtf8(l.arguments) << " | " << Utf16ToUtf8(l.iconFile) << "," << l.iconIndex << " | "
             << Utf16ToUtf8(l.description) << " | show " << l.show << " | " << Utf16ToUtf8(l.appId);
}

// Returns nullopt when the link object cannot be made or the file does not load. A single property
// that cannot be read does not fail the whole read. COM must already be initialized on the calling
// thread, which SetUp does.
std::optional<LinkRead> ReadLink(const std::u16string& linkFile) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.Receive())))) {
    return std::nullopt;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()))))
    return std::nullopt;
  if (FAILED(file->Load(W(linkFile), STGM_READ))) return std::nullopt;
  LinkRead r;
  // One buffer serves all the getters. Its first character is zeroed before each reuse, so a
  // getter that fails without writing leaves an empty string; otherwise a failed GetArguments
  // would report the working folder as the arguments.
  wchar_t text[1024] = {};
  link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
  r.target = U16(text);
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH);
  r.workingDir = U16(text);
  text[0] = 0;
  link->GetArguments(text, 1024);
  r.arguments = U16(text);
  text[0] = 0;
  link->GetIconLocation(text, MAX_PATH, &r.iconIndex);
  r.iconFile = U16(text);
  text[0] = 0;
  link->GetDescription(text, 1024);
  r.description = U16(text);
  link->GetShowCmd(&r.show);
  ComPtr<IPropertyStore> store;
  // The ID is optional: no store, no value or a value of another type leaves appId empty.
  if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.Receive())))) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(store->GetValue(kAppUserModelId, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
      r.appId = U16(value.pwszVal);
    }
    // Frees the string GetValue allocated, so it has to come after the copy into appId.
    // PropVariantInit makes this call harmless when GetValue stored nothing.
    PropVariantClear(&value);
  }
  return r;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the bytes they get.
std::vector<std::uint8_t> FileBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(W(path)), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ShellItemsWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps simultaneous runs apart. Both paths end in a backslash, so the tests
    // append file names directly.
    base = U16(temp) + u"instkit-shell-test-" + U16(std::to_wstring(GetCurrentProcessId())) + u"\\";
    app = base + u"Product\\";
  }
  void TearDown() override {
    // The error_code overload keeps a missing folder or a file still in use from throwing out of
    // the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(W(base)), ignored);
    CoUninitialize();
  }
  platform::win32::Win32Platform os;
  std::u16string base, app;
};

TEST_F(ShellItemsWineTest, EveryPropertyReadsBackAndTheUninstallLeavesTheCleanMachine) {
  PackageSpec spec;
  spec.header.title = u"Shell Items";
  // Folder 2 is the installation folder and the package's own folders count from 3. So Docs is 3,
  // and tool.ico, placed in 3, is expected in Docs.
  spec.body.folders = {{u"Docs", 2}};
  spec.body.files = {{u"tool.exe", 2, 0}, {u"tool.ico", 3, 0}};
  spec.contents = {Bytes(2000, 1), Bytes(300, 2)};
  package::PackageShortcut rich = Shortcut({u"Инструмент", 1, 0}, {u"Tool", 1, 0}, 2);
  rich.details.arguments = u"--open \"first file.txt\"";
  rich.details.workingFolder = 3;
  // Icon files count from 0, so 1 is tool.ico. The shortcut variants above count target files from
  // 1, so their 1 is tool.exe.
  rich.details.icon = 1;
  rich.details.iconIndex = 2;
  rich.details.description = u"Opens the tool — Открывает";
  rich.details.show = static_cast<std::uint8_t>(package::ShowCommand::Minimized);
  rich.details.appId = u"Acme.Tool.Test";
  spec.body.shortcuts = {rich, Shortcut({u"Документы", 0, 3}, {u"Docs", 0, 3}, 2)};
  spec.body.logFolder = 2;
  const std::vector<std::uint8_t> package = BuildFormat2(spec);
  Recorder recorder;
  // MakeInput2's default language index is 1, the English variant, which is why the links are
  // named Tool.lnk and Docs.lnk.
  ASSERT_EQ(Install(os, MakeInput2(package, app), recorder), InstallResult::Done);
  for (const auto& f : recorder.failures) ADD_FAILURE() << f;

  const LinkRead expected{app + u"tool.exe",
                          app + u"Docs\\",
                          u"--open \"first file.txt\"",
                          app + u"Docs\\tool.ico",
                          u"Opens the tool — Открывает",
                          u"Acme.Tool.Test",
                          2,
                          SW_SHOWMINNOACTIVE};
  // Wine 8's link object reads the show command back as 1 and keeps no property store in
  // the file; the show command is read from the file's header (ShowCommand, byte 0x3C),
  // and the AppUserModelID's calls are checked over the memory machine.
  const std::optional<LinkRead> read = ReadLink(app + u"Tool.lnk");
  ASSERT_TRUE(read);
  // Copying the two values just read makes those fields match whatever they are, so the comparison
  // below tests the other six.
  LinkRead underWine = expected;
  underWine.show = read->show;
  underWine.appId = read->appId;
  EXPECT_EQ(*read, underWine);
  {
    std::ifstream in(std::filesystem::path(std::wstring(app.begin(), app.end()) + L"Tool.lnk"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Byte 0x3C is offset 60, so more than 64 bytes guarantees the read below stays in range.
    ASSERT_GT(bytes.size(), 0x40u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0x3C]), SW_SHOWMINNOACTIVE);
  }
  // A folder shortcut with default details has the folder itself as its working folder.
  // SW_SHOWNORMAL is 1, the value Wine reads back anyway, so no field needs replacing here; a
  // failed read is nullopt and compares unequal.
  const LinkRead plain{app + u"Docs\\", app + u"Docs\\", u"", u"", u"", u"", 0, SW_SHOWNORMAL};
  EXPECT_EQ(ReadLink(app + u"Docs.lnk"), plain);

  // The log is read into memory before the undo, which has to remove that file too for the
  // installation folder to disappear.
  const std::vector<std::uint8_t> log = FileBytes(app + u"Uninstall.udf");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(UndoInstall(os, ReadUninstallLog(log), app + u"Uninstall.udf").Finished());
  EXPECT_FALSE(Exists(app));
}

// The probe writes its arguments to the file its first argument names, then ends.
TEST_F(ShellItemsWineTest, BothWaysOfStartingAProgramStartIt) {
  // The fixture only composes the paths; here no installation creates the folder first.
  ASSERT_TRUE(os.CreateFolders(base));
  // The space in the name makes quoting matter: an unquoted command line could be split after
  // "launch".
  const std::u16string probe = base + u"launch probe.exe";
  ASSERT_TRUE(CopyFileW(INSTKIT_LAUNCH_PROBE, W(probe), FALSE));
  for (const platform::StartAs as : {platform::StartAs::Caller, platform::StartAs::DesktopUser}) {
    // Each way gets its own output file, so the first one's cannot end the second one's wait.
    const std::u16string written = base + (as == platform::StartAs::Caller ? u"caller.txt" : u"desktop.txt");
    SCOPED_TRACE(Utf16ToUtf8(written));
    ASSERT_EQ(os.StartProgram(probe, u"\"" + written + u"\" second \"third word\"", base, as), 0);
    // Polls every 100 ms, at most 300 times, so a program that never writes fails the test after
    // about 30 seconds.
    for (int waited = 0; waited < 300 && !Exists(written); ++waited) Sleep(100);
    ASSERT_TRUE(Exists(written));
    Sleep(200);  // the probe closes its file
    const std::vector<std::uint8_t> bytes = FileBytes(written);
    // The probe leaves out the file name and ends each further argument with a bar. "third word"
    // must arrive as one argument, without its quotes.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second|third word|\n");
  }
  EXPECT_EQ(os.StartProgram(base + u"missing.exe", u"", base, platform::StartAs::Caller),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace instkit::engine::testing
