// The engine over the in-memory machine: every phase, the log it writes, cancels after
// every item, failures, value data and shortcuts.

#include "engine/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/registry_data.h"
#include "engine/shortcut.h"
#include "package/package_validator.h"
#include "platform/memory/memory_platform.h"
#include "records/byte_stream.h"
#include "records/counted_string.h"
#include "base/text.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using package::PackageFile;
using package::PackageFolder;
using package::PackageKey;
using package::PackageValue;
using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;

// Drives Install against a simulated machine and compares the resulting folders, files, registry
// values, links and log with expected ones. A test describes a package as a PackageSpec, Build
// turns it into package bytes, MakeInput adds the destination folder and language, and a Recorder
// collects steps, progress and failures and can cancel after a chosen item. FullSpec serves the
// runs that reach Done, SmallSpec the cancel, rollback and refusal cases. Specs refer to folders,
// keys and files by number, so inserting or erasing an entry shifts the numbers used by later
// entries and by the expected log.
const std::u16string kPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";
const std::u16string kDesktop = u"C:\\Users\\Public\\Desktop\\";
// The trailing backslash matters: tests append names straight to this path, and the log and the
// folder value are expected to hold it in exactly this form.
const std::u16string kApp = u"C:\\Program Files\\Test App\\";
const std::u16string kProductKey = u"Software\\Test Co\\Test App";

// Builds the bytes a REG_SZ value is expected to hold: each UTF-16 unit low byte first, then a
// two-byte terminator. For example, u"A" gives 41 00 00 00 in hex, and an empty string gives just
// the two zero bytes.
std::vector<std::uint8_t> Text(const std::u16string& s) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : s) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Every kind of item: nested and multi-level folders, files with data, with an empty
// and with a negative size block, one larger than the engine's copy buffer; keys under
// a root and under package keys; values of every kind; shortcuts whose two language
// variants differ in name, kind and target; the log saved in the installation folder.
PackageSpec FullSpec() {
  PackageSpec spec;
  spec.header.title = u"Test App";
  spec.header.defaultFolder = kApp;
  // Folder numbers 0, 1 and 2 stand for the Programs menu, the public desktop and the installation
  // folder; package folders follow from 3. Here Data is 3, Maps is 4 inside Data, and Tool Co\Tool
  // is 5 under Programs. Maps is given with a trailing backslash and the others without, yet the
  // log is expected to show one on each.
  spec.body.folders = {{u"Data", 2}, {u"Maps\\", 3}, {u"Tool Co\\Tool", 0}};
  // Each entry holds a name, a folder number and a size adjustment. big.bin goes to folder 4, so
  // it lands in Data\Maps. The -5 on neg.txt gives its block a negative size, which must still
  // produce an empty file.
  spec.body.files = {{u"app.exe", 2, 0}, {u"big.bin", 4, 0}, {u"empty.txt", 3, 0}, {u"neg.txt", 3, -5}};
  // Runs parallel to the file list: entry i is the data of file i, so a test that erases a file
  // must erase the same index here.
  spec.contents = {Bytes(100, 1), Bytes(200000, 2), {}, {}};
  // Key number 2 is HKEY_CURRENT_USER itself and package keys are numbered from 5. Test App (6)
  // therefore sits under Software\Test Co (5), and Settings (7) under Test App. The third field is
  // the flag that the log repeats after the parent.
  spec.body.keys = {{u"Software\\Test Co", 2, 0}, {u"Test App", 5, 1}, {u"Settings", 6, 1}};
  // Fields are name, key number, kind, text and number. Kinds 0 to 6 yield the user name, the
  // organisation, the install day, the installation folder, that folder plus the text, the number,
  // and the text alone. Kinds 8 and 255 write no value but still count as items and still appear
  // in the log.
  spec.body.values = {
      {u"User", 6, 0, u"", 0},         {u"Org", 6, 1, u"", 0},
      {u"Day", 6, 2, u"", 0},          {u"Folder", 6, 3, u"", 0},
      {u"Exe", 6, 4, u"app.exe", 0},   {u"Number", 6, 5, u"", 0x12345678},
      {u"", 7, 6, u"Default text", 0}, {u"InstkitEngineTest", 2, 6, u"root", 0},
      {u"Skip", 6, 8, u"", 0},         {u"Skip255", 6, 255, u"", 0},
  };
  // The first variant belongs to language 0 and the second to language 1; the last argument is the
  // folder that holds the link. Within a variant, kind 1 makes the target a file index counted
  // from 0, and kind 0 makes it a folder number. So Приложение points to file 1, big.bin, while
  // Папка points to folder 3, Data.
  spec.body.shortcuts = {Shortcut({u"Приложение", 1, 1}, {u"Application", 1, 0}, 5),
                         Shortcut({u"Папка", 0, 3}, {u"Install Folder", 0, 2}, 1)};
  spec.body.logFolder = 2;
  return spec;
}

// The log a complete run of FullSpec writes, assembled field by field.
std::vector<std::uint8_t> ExpectedFullLog(std::uint8_t langIndex, const std::u16string& title) {
  MemoryWriter w;
  WriteStreamString(title, w);
  // Four folders, not three: the installation folder comes first with its full path and a parent
  // of 0, followed by the three from the package.
  WriteU16(w, 4);
  WriteStreamString(kApp, w);
  WriteU16(w, 0);
  // Parents keep their package numbering, so Maps still names folder 3 even though it is the third
  // entry in this section.
  for (const auto& [name, parent] :
       std::vector<std::pair<std::u16string, int>>{{u"Data\\", 2}, {u"Maps\\", 3}, {u"Tool Co\\Tool\\", 0}}) {
    WriteStreamString(name, w);
    WriteU16(w, static_cast<std::uint16_t>(parent));
  }
  WriteU16(w, 4);
  for (const auto& [name, folder] : std::vector<std::pair<std::u16string, int>>{
           {u"app.exe", 2}, {u"big.bin", 4}, {u"empty.txt", 3}, {u"neg.txt", 3}}) {
    WriteStreamString(name, w);
    WriteU16(w, static_cast<std::uint16_t>(folder));
  }
  WriteU16(w, 3);
  for (const auto& [name, parent, remove] : std::vector<std::tuple<std::u16string, int, int>>{
           {u"Software\\Test Co", 2, 0}, {u"Test App", 5, 1}, {u"Settings", 6, 1}}) {
    WriteStreamString(name, w);
    WriteU16(w, static_cast<std::uint16_t>(parent));
    WriteU8(w, static_cast<std::uint8_t>(remove));
  }
  // Counts the entries in the package, not the values written: Skip and Skip255 are among the ten
  // although the registry never receives them.
  WriteU16(w, 10);
  for (const auto& [name, key] : std::vector<std::pair<std::u16string, int>>{{u"User", 6},
                                                                             {u"Org", 6},
                                                                             {u"Day", 6},
                                                                             {u"Folder", 6},
                                                                             {u"Exe", 6},
                                                                             {u"Number", 6},
                                                                             {u"", 7},
                                                                             {u"InstkitEngineTest", 2},
                                                                             {u"Skip", 6},
                                                                             {u"Skip255", 6}}) {
    WriteStreamString(name, w);
    WriteU16(w, static_cast<std::uint16_t>(key));
  }
  WriteU16(w, 2);
  // Only the chosen variant's name is stored, with .lnk added. The target is not logged, just the
  // folder number that holds the link: 5 for Tool Co\Tool and 1 for the desktop.
  WriteStreamString(langIndex == 0 ? u"Приложение.lnk" : u"Application.lnk", w);
  WriteU16(w, 5);
  WriteStreamString(langIndex == 0 ? u"Папка.lnk" : u"Install Folder.lnk", w);
  WriteU16(w, 1);
  return w.Take();
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    os.SeedStandardMachine();
    // Gives HKEY_CURRENT_USER a Software key before the run, so packages that create keys beneath
    // it do not have to create Software too. Tests that build their own MemoryPlatform do not get
    // this key.
    os.AddKey(kHkeyCurrentUser, u"Software");
  }
  MemoryPlatform os;
};

TEST_F(InstallTest, CompleteRunCreatesEveryItemAndSavesTheExactLog) {
  // Kept in a variable because the progress check at the end needs the sizes of the inflated
  // package.
  const BuiltPackage built = Build(FullSpec());
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(built, kApp), recorder), InstallResult::Done);
  EXPECT_TRUE(recorder.failures.empty());

  // One check covers both levels, since Maps can only exist inside Data.
  EXPECT_TRUE(os.FolderExists(kApp + u"Data\\Maps\\"));
  EXPECT_TRUE(os.FolderExists(kPrograms + u"Tool Co\\Tool\\"));
  EXPECT_EQ(os.FileContents(kApp + u"app.exe"), Bytes(100, 1));
  EXPECT_EQ(os.FileContents(kApp + u"Data\\Maps\\big.bin"), Bytes(200000, 2));
  EXPECT_EQ(os.FileContents(kApp + u"Data\\empty.txt"), std::vector<std::uint8_t>{});
  EXPECT_EQ(os.FileContents(kApp + u"Data\\neg.txt"), std::vector<std::uint8_t>{});

  // Value kinds 0 to 6, 8 and 255: type and exact bytes; REG_SZ carries its NUL.
  struct Expected {
    // The key is a path below HKEY_CURRENT_USER, and an empty one means the root key itself. An
    // empty optional states that the value must be absent.
    std::u16string key, name;
    std::optional<platform::RegistryValue> value;
  };
  // Numbers are stored low byte first: 40087 is 0x9C97, hence 97 9C 00 00, and 0x12345678 becomes
  // 78 56 34 12. The organisation is empty on the seeded machine, yet its value must exist and
  // hold the two terminator bytes.
  const std::vector<Expected> values = {
      {kProductKey, u"User", platform::RegistryValue{platform::kRegSz, Text(u"Иван Петров")}},
      {kProductKey, u"Org", platform::RegistryValue{platform::kRegSz, {0, 0}}},
      {kProductKey, u"Day", platform::RegistryValue{platform::kRegDword, {0x97, 0x9C, 0, 0}}},  // 40087
      {kProductKey, u"Folder", platform::RegistryValue{platform::kRegSz, Text(kApp)}},
      {kProductKey, u"Exe", platform::RegistryValue{platform::kRegSz, Text(kApp + u"app.exe")}},
      {kProductKey, u"Number", platform::RegistryValue{platform::kRegDword, {0x78, 0x56, 0x34, 0x12}}},
      {kProductKey + u"\\Settings", u"", platform::RegistryValue{platform::kRegSz, Text(u"Default text")}},
      {u"", u"InstkitEngineTest", platform::RegistryValue{platform::kRegSz, Text(u"root")}},
      {kProductKey, u"Skip", std::nullopt},
      {kProductKey, u"Skip255", std::nullopt},
  };
  for (const auto& v : values) {
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, v.key, v.name), v.value) << Utf16ToUtf8(v.name);
  }
  // User, Org, Day, Folder, Exe and Number. The count also catches a stray value under a name that
  // the table above does not look for.
  EXPECT_EQ(os.ValueNames(kHkeyCurrentUser, kProductKey).size(), 6u);

  // A link record holds the target and then the working directory. For a folder target ending in a
  // backslash the two are the same path.
  EXPECT_EQ(os.LinkAt(kPrograms + u"Tool Co\\Tool\\Application.lnk"),
            (platform::ShellLinkRecord{kApp + u"app.exe", kApp}));
  EXPECT_EQ(os.LinkAt(kDesktop + u"Install Folder.lnk"), (platform::ShellLinkRecord{kApp, kApp}));

  EXPECT_EQ(os.FileContents(kApp + u"Uninstall.udf"), ExpectedFullLog(1, u"Test App 1.0"));

  // The first step text is empty and comes before the folder phase; the other five follow the
  // order in which the package body lists its sections.
  const std::vector<std::u16string> steps = {u"",
                                             kEnglishSteps.folders,
                                             kEnglishSteps.files,
                                             kEnglishSteps.keys,
                                             kEnglishSteps.values,
                                             kEnglishSteps.shortcuts};
  EXPECT_EQ(recorder.steps, steps);
  // The bar starts at 0, moves once per item by the body bytes consumed and ends at the
  // body's size.
  const int items = 3 + 4 + 3 + 10 + 2;
  EXPECT_EQ(recorder.items, items);
  // The two extra entries are the opening 0 and the closing report, so 22 items give 24 values.
  ASSERT_EQ(recorder.progress.size(), static_cast<std::size_t>(items + 2));
  EXPECT_EQ(recorder.progress.front(), 0u);
  EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
  // Progress counts only the body, so the header bytes in front of bodyOffset are subtracted from
  // the inflated size.
  EXPECT_EQ(recorder.progress.back(), built.inflated.size() - built.bodyOffset);
  // The large file lets the message queue run while it is copied.
  EXPECT_GT(recorder.pumps, items);

  // A key or writer left open would not show up in the contents checked above, so the handle
  // counts are tested separately.
  EXPECT_EQ(os.OpenKeyCount(), 0u);
  EXPECT_EQ(os.OpenWriterCount(), 0u);
}

TEST_F(InstallTest, ExistingItemsAreReplacedAndStillLogged) {
  os.AddFolder(kApp + u"Data");
  // Longer than the 100 bytes the package brings, so a run that overwrote the file without
  // shortening it would leave old data at the end and fail the comparison.
  os.AddFile(kApp + u"app.exe", Bytes(5000, 9));
  os.AddFile(kApp + u"Data\\empty.txt", Bytes(10, 9));
  // The old value has another type, so the check below shows that the type is replaced along with
  // the data.
  os.AddValue(kHkeyCurrentUser, kProductKey, u"Number", platform::kRegSz, Text(u"old"));
  const BuiltPackage built = Build(FullSpec());
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(built, kApp), recorder), InstallResult::Done);
  EXPECT_EQ(os.FileContents(kApp + u"app.exe"), Bytes(100, 1));
  EXPECT_EQ(os.FileContents(kApp + u"Data\\empty.txt"), std::vector<std::uint8_t>{});
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, kProductKey, u"Number")->type, platform::kRegDword);
  // The log must match that of a run on an empty machine: items that were already there are listed
  // just like new ones.
  EXPECT_EQ(os.FileContents(kApp + u"Uninstall.udf"), ExpectedFullLog(1, u"Test App 1.0"));
}

TEST_F(InstallTest, ShortcutsFollowTheLanguage) {
  struct Case {
    std::uint8_t langIndex;
    // Applies to both links: the name and target of each come from the chosen variant, while the
    // folder holding it is the same in either language.
    std::u16string appLink, appTarget, appDir, folderLink, folderTarget;
  } cases[] = {
      {0, kPrograms + u"Tool Co\\Tool\\Приложение.lnk", kApp + u"Data\\Maps\\big.bin", kApp + u"Data\\Maps\\",
       kDesktop + u"Папка.lnk", kApp + u"Data\\"},
      {1, kPrograms + u"Tool Co\\Tool\\Application.lnk", kApp + u"app.exe", kApp,
       kDesktop + u"Install Folder.lnk", kApp},
  };
  const BuiltPackage built = Build(FullSpec());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langIndex);
    // A fresh machine for each language keeps the links of the first run out of the second
    // comparison.
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    Recorder recorder;
    ASSERT_EQ(Install(machine, MakeInput(built, kApp, c.langIndex), recorder), InstallResult::Done);
    // The whole set of links is compared, so a link made for the other language would fail the
    // test as surely as a missing one.
    const std::map<std::u16string, platform::ShellLinkRecord> links = {
        {c.appLink, {c.appTarget, c.appDir}}, {c.folderLink, {c.folderTarget, c.folderTarget}}};
    EXPECT_EQ(machine.Links(), links);
    // Only the chosen language's names reach the log.
    EXPECT_EQ(machine.FileContents(kApp + u"Uninstall.udf"), ExpectedFullLog(c.langIndex, u"Test App 1.0"));
  }
}

// The separator itself stays in the result, so C:app.exe gives C: and a path ending in a backslash
// is returned whole. With no separator, or with an empty target, the result is empty.
TEST(WorkingDirectory, IsTheTargetUpToItsLastBackslashOrColon) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\A\\B\\app.exe", u"C:\\A\\B\\"},
      {u"C:\\A\\B\\", u"C:\\A\\B\\"},
      {u"app.exe", u""},
      {u"C:app.exe", u"C:"},
      {u"", u""},
  };
  for (const auto& [target, dir] : cases) EXPECT_EQ(WorkingDirectoryOf(target), dir) << Utf16ToUtf8(target);
}

TEST(InstallDay, CountsWholeDaysFrom30December1899) {
  // The dates sit around the leap rules. 1900 had no 29 February, so 28 February is day 60 and 1
  // March is day 61; 2000 had one, so 1 March lies 60 days after 1 January, 36586 against 36526.
  const std::pair<platform::LocalDate, std::uint32_t> cases[] = {
      {{2009, 10, 1}, 40087}, {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},    {{1900, 3, 1}, 61},
      {{2000, 1, 1}, 36526},  {{2000, 3, 1}, 36586}, {{2024, 2, 29}, 45351},
  };
  for (const auto& [date, day] : cases) {
    EXPECT_EQ(InstallDayNumber(date), day) << date.year << "-" << date.month << "-" << date.day;
  }
}

TEST_F(InstallTest, InstallDayValueUsesTheMachinesLocalDate) {
  os.SetToday({2024, 2, 29});
  PackageSpec spec;
  // Key 2 is the root key, so the value lands directly in HKEY_CURRENT_USER and the package needs
  // no keys of its own.
  spec.body.values = {{u"Day", 2, 2, u"", 0}};
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(Build(spec), kApp), recorder), InstallResult::Done);
  // 45351 = 0xB127
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"", u"Day"),
            (platform::RegistryValue{platform::kRegDword, {0x27, 0xB1, 0, 0}}));
}

TEST_F(InstallTest, InstallDayIsTakenAtEachValueWrite) {
  // The date moves on after the first value, as at midnight: the second value written
  // carries the new day.
  class Midnight final : public InstallObserver {
   public:
    explicit Midnight(MemoryPlatform& os) : os_(os) {}
    void SetStep(const std::u16string&) override {}
    void SetProgress(std::uint32_t) override {}
    void ProcessMessages() override {}
    // Used as a hook between items: the engine asks about cancelling after an item, so the first
    // call comes once Before is written and ahead of After. Repeated calls set the same date again
    // and change nothing. Asking before the first value as well would give both values the new
    // day.
    bool CancelRequested() override {
      os_.SetToday({2024, 3, 1});
      return false;
    }

   private:
    MemoryPlatform& os_;
  };
  os.SetToday({2024, 2, 29});
  PackageSpec spec;
  spec.body.values = {{u"Before", 2, 2, u"", 0}, {u"After", 2, 2, u"", 0}};
  Midnight observer(os);
  ASSERT_EQ(Install(os, MakeInput(Build(spec), kApp), observer), InstallResult::Done);
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"", u"Before"),
            (platform::RegistryValue{platform::kRegDword, {0x27, 0xB1, 0, 0}}));  // 45351
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"", u"After"),
            (platform::RegistryValue{platform::kRegDword, {0x28, 0xB1, 0, 0}}));  // 45352
}

TEST_F(InstallTest, EmptyBodyStillCreatesTheInstallationFolderAndRunsEveryPhase) {
  for (const bool withLog : {false, true}) {
    SCOPED_TRACE(withLog);
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    PackageSpec spec;
    if (withLog) spec.body.logFolder = 2;
    const BuiltPackage built = Build(spec);
    // The five sections each take a 16-bit count even when empty, which makes 10 bytes; the
    // optional log folder number adds two more.
    ASSERT_EQ(built.inflated.size() - built.bodyOffset, withLog ? 12u : 10u);
    Recorder recorder;
    ASSERT_EQ(Install(machine, MakeInput(built, kApp), recorder), InstallResult::Done);
    EXPECT_TRUE(machine.FolderExists(kApp));
    EXPECT_EQ(recorder.steps.size(), 6u);
    // With no items there is nothing between the opening 0 and the closing body size.
    EXPECT_EQ(recorder.progress, (std::vector<std::uint32_t>{0, withLog ? 12u : 10u}));
    if (withLog) {
      MemoryWriter w;
      WriteStreamString(u"Test App 1.0", w);
      WriteU16(w, 1);
      WriteStreamString(kApp, w);
      // The first zero is the parent of the installation folder, the only folder listed. The other
      // four are the counts of files, keys, values and shortcuts.
      for (int i = 0; i < 5; ++i) WriteU16(w, 0);
      EXPECT_EQ(machine.FileContents(kApp + u"Uninstall.udf"), w.Bytes());
    } else {
      EXPECT_EQ(machine.FolderEntries(kApp), std::vector<std::u16string>{});
    }
  }
}

TEST_F(InstallTest, UntestedOutcomesDoNotStopTheRun) {
  // A value that cannot be set, a link that cannot be saved and a folder that cannot be
  // created keep their log entries; the run goes on to Done.
  PackageSpec spec = FullSpec();
  // big.bin is the only file in Maps. Left in, it would have to be created in a folder that is
  // missing, and the run could stop there instead of reaching Done.
  spec.body.files.erase(spec.body.files.begin() + 1);  // nothing goes into Maps
  spec.contents.erase(spec.contents.begin() + 1);
  spec.body.shortcuts[0].variant[1].target = 0;
  // The second argument says which call of that kind fails, counted from 1. The first SetValue is
  // User and the first saved link is Application, so the later Org value and Install Folder link
  // show that the run went on.
  os.FailCall(platform::Call::SetValue, 1);
  os.FailCall(platform::Call::SaveShellLink, 1);
  // The first CreateFolders call is for the installation folder and the second for Data, which is
  // why Maps is the third.
  os.FailCall(platform::Call::CreateFolders, 3);  // the second package folder, Maps
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(Build(spec), kApp), recorder), InstallResult::Done);
  EXPECT_FALSE(os.FolderExists(kApp + u"Data\\Maps\\"));
  EXPECT_FALSE(os.GetValue(kHkeyCurrentUser, kProductKey, u"User").has_value());
  EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, kProductKey, u"Org").has_value());
  EXPECT_FALSE(os.LinkAt(kPrograms + u"Tool Co\\Tool\\Application.lnk").has_value());
  EXPECT_TRUE(os.LinkAt(kDesktop + u"Install Folder.lnk").has_value());
  const auto log = os.FileContents(kApp + u"Uninstall.udf");
  ASSERT_TRUE(log.has_value());
  // Every item is listed: the log has the shortcut section's last entry at its end.
  MemoryWriter tail;
  WriteStreamString(u"Install Folder.lnk", tail);
  WriteU16(tail, 1);
  // Must stop the test if the log is too short; otherwise the subtraction below would step back
  // past its beginning.
  ASSERT_GE(log->size(), tail.Bytes().size());
  EXPECT_TRUE(std::equal(tail.Bytes().begin(), tail.Bytes().end(), log->end() - tail.Bytes().size()));
}

// A small package of 11 items for the cancel and failure cases.
const std::u16string kCancelApp = u"C:\\Program Files\\Cancel App\\";

PackageSpec SmallSpec() {
  PackageSpec spec;
  spec.header.title = u"Cancel App";
  // A is folder 3 in the installation folder and B is folder 4 inside A, so the highest valid
  // folder number in this package is 4.
  spec.body.folders = {{u"A", 2}, {u"B", 3}};
  // two.txt goes into A\B, which gives the undo a file two levels down to remove before its
  // folders can go.
  spec.body.files = {{u"one.txt", 2, 0}, {u"two.txt", 4, 0}};
  spec.contents = {Bytes(70000, 3), Bytes(300, 4)};
  // These are keys 5, 6 and 7, so 7 is the highest key number a value may use. The failure cases
  // choose their bad numbers from these limits.
  spec.body.keys = {{u"Software\\Cancel Co", 2, 0}, {u"Product", 5, 1}, {u"Options", 6, 1}};
  spec.body.values = {{u"Path", 6, 3, u"", 0}, {u"Level", 7, 5, u"", 7}};
  spec.body.shortcuts = {Shortcut({u"Файл", 1, 1}, {u"File", 1, 1}, 3),
                         Shortcut({u"Папка", 0, 2}, {u"Folder", 0, 2}, 1)};
  spec.body.logFolder = 2;
  return spec;
}
// Folders, files, keys, values and shortcuts, in run order. It must change with SmallSpec, because
// the cancel loop uses it as its upper bound.
constexpr int kSmallItems = 2 + 2 + 3 + 2 + 2;

TEST_F(InstallTest, CancelAfterAnyItemLeavesTheMachineAsItWas) {
  // The shared key the package passes through exists before, as does an unrelated file
  // beside the installation folder; both must survive every undo.
  os.AddKey(kHkeyCurrentUser, u"Software\\Cancel Co");
  os.AddFile(u"C:\\Program Files\\other.txt", Bytes(10, 5));
  // One snapshot serves as the reference for the whole loop, so each machine below has to be
  // prepared with the same extra key and file as this one.
  const std::string before = os.Snapshot();
  const BuiltPackage built = Build(SmallSpec());
  for (int k = 1; k <= kSmallItems; ++k) {
    SCOPED_TRACE(k);
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    machine.AddKey(kHkeyCurrentUser, u"Software\\Cancel Co");
    machine.AddFile(u"C:\\Program Files\\other.txt", Bytes(10, 5));
    // The recorder asks to cancel once k items are done. With k = 3 both folders and one.txt exist
    // by then; with k = 11 the items are complete, yet the run must still be undone and leave no
    // log.
    Recorder recorder(k);
    ASSERT_EQ(Install(machine, MakeInput(built, kCancelApp), recorder), InstallResult::Canceled);
    EXPECT_EQ(recorder.items, k);  // nothing after the cancelled item was read
    EXPECT_EQ(machine.Snapshot(), before);
    EXPECT_EQ(machine.OpenKeyCount(), 0u);
    EXPECT_EQ(machine.OpenWriterCount(), 0u);
  }
  // A cancel flag that is never set lets the run finish.
  Recorder never(kSmallItems + 1);
  EXPECT_EQ(Install(os, MakeInput(built, kCancelApp), never), InstallResult::Done);
  EXPECT_TRUE(os.FileExists(kCancelApp + u"Uninstall.udf"));
}

TEST_F(InstallTest, CancelKeepsWhatTheInstallationDidNotList) {
  // A file of the user's own in the installation folder keeps the folder alive.
  os.AddFile(kCancelApp + u"user.dat", Bytes(10, 6));
  // Folders A and B and the file one.txt have been made by this point. All three must go, leaving
  // user.dat as the only entry.
  Recorder recorder(3);  // after the first file
  ASSERT_EQ(Install(os, MakeInput(Build(SmallSpec()), kCancelApp), recorder), InstallResult::Canceled);
  EXPECT_EQ(os.FolderEntries(kCancelApp), std::vector<std::u16string>{u"user.dat"});
}

// Describes one way to make a run fail. The three edits act at different stages: on the spec
// before it is built, on the finished package bytes, and on the machine. An edit left as {} is an
// empty function and is skipped.
struct FailureCase {
  const char* name;
  std::function<void(PackageSpec&)> editSpec;
  std::function<BuiltPackage(const BuiltPackage&)> editPackage;
  std::function<void(MemoryPlatform&)> editMachine;
  std::u16string madeBefore;  // something the run made before the failure: gone again
};

// Flips bits in 16 bytes from the middle of the compressed data and keeps its length. XOR with a
// nonzero constant changes each of those bytes for certain. The stream must be at least 31 bytes
// long, or the loop would run past its end.
BuiltPackage CorruptMiddle(const BuiltPackage& built) {
  BuiltPackage bad = built;
  for (std::size_t i = bad.compressed.size() / 2; i < bad.compressed.size() / 2 + 16; ++i)
    bad.compressed[i] ^= 0x5A;
  return bad;
}

TEST_F(InstallTest, FailuresRollTheRunBackAndWriteNoLog) {
  const std::u16string folderA = kCancelApp + u"A\\";
  const std::u16string fileOne = kCancelApp + u"one.txt";
  const BuiltPackage small = Build(SmallSpec());
  const std::vector<std::uint8_t> two = Bytes(300, 4);
  // Finds the data of two.txt inside the inflated package by its contents, which avoids computing
  // the offset from the layout of the sections before it.
  const auto twoAt = std::search(small.inflated.begin(), small.inflated.end(), two.begin(), two.end());
  ASSERT_NE(twoAt, small.inflated.end());
  // 100 bytes into the 300 of two.txt, so a cut here falls after one.txt is complete and in the
  // middle of the second file. The offset holds for the truncation case because that case leaves
  // the spec unedited.
  const auto insideTwo = static_cast<std::size_t>(twoAt - small.inflated.begin()) + 100;
  // Call counts follow SmallSpec: the second file opened is two.txt and the third is the log. Bad
  // numbers sit just past a limit: parent 4 makes folder 4 its own parent, parent 7 does the same
  // for key 7, folder 5 and key 8 are one beyond their tables, and file target 2 is one beyond
  // files 0 and 1. The single tail byte is only half of a 16-bit log folder number.
  const FailureCase cases[] = {
      {"key cannot be created",
       {},
       {},
       [](MemoryPlatform& m) { m.FailCall(platform::Call::CreateKey, 2); },
       fileOne},
      {"file cannot be created",
       {},
       {},
       [](MemoryPlatform& m) { m.FailCall(platform::Call::OpenFileForWriting, 2); },
       fileOne},
      {"file cannot be written",
       {},
       {},
       [](MemoryPlatform& m) { m.FailCall(platform::Call::FileWrite, 1); },
       folderA},
      {"log cannot be written",
       {},
       {},
       [](MemoryPlatform& m) { m.FailCall(platform::Call::OpenFileForWriting, 3); },
       kDesktop + u"Folder.lnk"},
      {"shell link object unavailable",
       {},
       {},
       [](MemoryPlatform& m) { m.SetShellLinkUnavailable(true); },
       fileOne},
      {"body cut inside a file's data",
       {},
       [&](const BuiltPackage& b) { return Truncated(b, insideTwo); },
       {},
       fileOne},
      {"body cut inside the header",
       {},
       [](const BuiltPackage& b) { return Truncated(b, b.bodyOffset - 1); },
       {},
       u""},
      {"one byte after the shortcuts",
       [](PackageSpec& s) { s.body.logFolder.reset(); },
       [](const BuiltPackage& b) { return WithTail(b, {7}); },
       {},
       kDesktop + u"Folder.lnk"},
      {"damaged deflate data", {}, CorruptMiddle, {}, u""},
      {"folder parent not earlier", [](PackageSpec& s) { s.body.folders[1].parent = 4; }, {}, {}, folderA},
      {"empty folder name", [](PackageSpec& s) { s.body.folders[1].name = u""; }, {}, {}, folderA},
      {"file folder outside the table", [](PackageSpec& s) { s.body.files[1].folder = 5; }, {}, {}, fileOne},
      {"key parent not earlier", [](PackageSpec& s) { s.body.keys[2].parent = 7; }, {}, {}, fileOne},
      {"value key outside the table", [](PackageSpec& s) { s.body.values[1].key = 8; }, {}, {}, fileOne},
      {"shortcut file target beyond the files",
       [](PackageSpec& s) { s.body.shortcuts[0].variant[1].target = 2; },
       {},
       {},
       fileOne},
      {"shortcut folder target outside the table",
       [](PackageSpec& s) { s.body.shortcuts[1].variant[1].target = 5; },
       {},
       {},
       fileOne},
      {"shortcut folder outside the table",
       [](PackageSpec& s) { s.body.shortcuts[0].folder = 9; },
       {},
       {},
       fileOne},
      {"log folder outside the table",
       [](PackageSpec& s) { s.body.logFolder = 5; },
       {},
       {},
       kDesktop + u"Folder.lnk"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    PackageSpec spec = SmallSpec();
    if (c.editSpec) c.editSpec(spec);
    // The order is fixed: spec edits only count before Build, and package edits need its result.
    BuiltPackage built = Build(spec);
    if (c.editPackage) built = c.editPackage(built);
    if (c.editMachine) c.editMachine(machine);
    // Taken after the machine edit, so that the comparison covers only what the run did. This
    // machine starts without Software\Cancel Co, so the rollback has to remove that key when the
    // run created it, although its flag in the package is 0.
    const std::string before = machine.Snapshot();
    Recorder recorder;
    EXPECT_EQ(Install(machine, MakeInput(built, kCancelApp), recorder), InstallResult::Failed);
    // One failure must be reported once, and undoing the run must not report failures of its own.
    EXPECT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(machine.Snapshot(), before);
    if (!c.madeBefore.empty()) {
      // The path may name a file, a link file or a folder, so both lookups have to come back
      // empty.
      EXPECT_FALSE(machine.FileExists(c.madeBefore) || machine.FolderExists(c.madeBefore))
          << Utf16ToUtf8(c.madeBefore);
    }
    EXPECT_EQ(machine.OpenKeyCount(), 0u);
    EXPECT_EQ(machine.OpenWriterCount(), 0u);
  }
}

TEST_F(InstallTest, EngineRefusesExactlyWhatTheStartUpCheckRefuses) {
  // One rule, two callers: each broken entry is refused by the check with a message,
  // and the engine fails on it with the same message. A lone backslash as a folder
  // name used to pass the check and stop the engine half-way.
  const std::pair<const char*, std::function<void(PackageSpec&)>> cases[] = {
      {"lone backslash as a folder name", [](PackageSpec& s) { s.body.folders[1].name = u"\\"; }},
      {"empty folder name", [](PackageSpec& s) { s.body.folders[0].name = u""; }},
      {"folder parent not earlier", [](PackageSpec& s) { s.body.folders[1].parent = 4; }},
      {"file folder outside the table", [](PackageSpec& s) { s.body.files[1].folder = 5; }},
      {"key parent not earlier", [](PackageSpec& s) { s.body.keys[2].parent = 7; }},
      {"value key outside the table", [](PackageSpec& s) { s.body.values[1].key = 8; }},
      {"target of the variant not shown", [](PackageSpec& s) { s.body.shortcuts[0].variant[0].target = 9; }},
      {"log folder outside the table", [](PackageSpec& s) { s.body.logFolder = 5; }},
  };
  for (const auto& [name, breakIt] : cases) {
    SCOPED_TRACE(name);
    PackageSpec spec = SmallSpec();
    breakIt(spec);
    const BuiltPackage built = Build(spec);
    MemoryReader inflated(built.inflated);
    const package::PackageCheck check = package::ValidatePackage(inflated);
    // Stops here if the check accepts the package, since the fault is dereferenced further down
    // for its message.
    ASSERT_TRUE(check.fault);

    MemoryPlatform machine;
    machine.SeedStandardMachine();
    Recorder recorder;
    EXPECT_EQ(Install(machine, MakeInput(built, kCancelApp), recorder), InstallResult::Failed);
    // Comparing the whole list requires exactly one failure with the same text, so a change to the
    // wording on one side alone breaks the test.
    EXPECT_EQ(recorder.failures, std::vector<std::string>{check.fault->message});
  }
}

TEST_F(InstallTest, ValuesOnRootKeysAndNestedKeysUseTheRightHandles) {
  PackageSpec spec;
  // The first name spans three levels yet takes a single number, 5, so Leaf is 6.
  spec.body.keys = {{u"Software\\Nest\\Deep", 2, 1}, {u"Leaf", 5, 1}};
  // The value in the deeper key comes first, so the engine has to pick the handle by key number
  // and cannot rely on the order in which the keys were opened.
  spec.body.values = {{u"A", 6, 6, u"in leaf", 0}, {u"B", 5, 6, u"in deep", 0}};
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(Build(spec), kApp), recorder), InstallResult::Done);
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"Software\\Nest\\Deep\\Leaf", u"A"),
            (platform::RegistryValue{platform::kRegSz, Text(u"in leaf")}));
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"Software\\Nest\\Deep", u"B"),
            (platform::RegistryValue{platform::kRegSz, Text(u"in deep")}));
}

TEST_F(InstallTest, InstallFolderInTextWritesTheFolderBetweenItsTwoTexts) {
  // The quoted command line of an uninstaller, a bare folder (both texts empty), and a
  // folder followed only by arguments; texts and folder are joined as they are.
  struct Case {
    std::u16string name, before, after, written;
  };
  const std::vector<Case> cases = {
      {u"Quoted", u"\"", u"app\\uninstall.exe\" /S", u"\"" + kApp + u"app\\uninstall.exe\" /S"},
      {u"Bare", u"", u"", kApp},
      {u"Open", u"", u"app.exe \"%1\"", kApp + u"app.exe \"%1\""},
  };
  PackageSpec spec;
  spec.body.keys = {{u"Software\\Kind Seven", 2, 1}};
  // Kind 7 uses two texts: the fourth field goes before the folder and the sixth after it. Key 5
  // is the only key in this package.
  for (const Case& c : cases) spec.body.values.push_back({c.name, 5, 7, c.before, 0, c.after});
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(Build(spec), kApp), recorder), InstallResult::Done);
  for (const Case& c : cases) {
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"Software\\Kind Seven", c.name),
              (platform::RegistryValue{platform::kRegSz, Text(c.written)}))
        << Utf16ToUtf8(c.name);
  }
}

}  // namespace
}  // namespace instkit::engine::testing
