// The uninstaller's decision over the in-memory machine: a sound log is removed, a
// file in use makes it partial, and every tampered log is refused with nothing removed.

#include "uninstaller/logic/uninstall_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/memory/memory_platform.h"
#include "records/byte_stream.h"
#include "records/counted_string.h"
#include "uninstaller/logic/uninstall_log_text.h"

namespace instkit::uninstaller {
namespace {

using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;

// The folder constants end in a backslash, so file and folder names are appended directly. kRun is
// built from kApp, which has to stay defined above it in this file.
const std::u16string kApp = u"C:\\Program Files\\Demo\\";
// The uninstaller sits one level below the installation folder. This is the run folder that
// ReadCheckedLog compares with the folder named in the log.
const std::u16string kRun = kApp + u"app\\";
const std::u16string kPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";

// An installation as its log lists it; each tampered case changes one field.
struct LogSpec {
  std::u16string title = u"Demo";
  std::u16string installFolder = kApp;
  // The index names the parent. Here 0 is the Start menu's Programs folder and 2 the installation
  // folder, while the listed folders count on from 3. So "app\" becomes folder 3 and "Demo Co\"
  // folder 4, the numbers that files and shortcuts use below.
  std::vector<LogEntry> folders = {{u"app\\", 2}, {u"Demo Co\\", 0}};
  // uninstall.exe lies in folder 3, C:\Program Files\Demo\app\, and readme.txt in folder 2, the
  // installation folder. Their order matters to the tests that fail the second file deletion.
  std::vector<LogEntry> files = {{u"uninstall.exe", 3}, {u"readme.txt", 2}};
  // Parent 2 is HKEY_CURRENT_USER, and the last number is the flag that lets the undo remove the
  // key. Listed keys count on from 5, so this one is key 5.
  std::vector<LogKey> keys = {{u"Software\\Demo Co\\Demo", 2, 1}};
  // The value belongs to key 5, the first listed key. A test that lists another key before its
  // owner has to raise this index.
  std::vector<LogEntry> values = {{u"Folder", 5}};
  // Folder 4 is "Demo Co\" below the Start menu, the second listed folder.
  std::vector<LogEntry> shortcuts = {{u"Demo.lnk", 4}};
};

// Serializes a LogSpec in the fixed section order: folders, files, keys, values, shortcuts.
// Nothing is checked here, so a tampered name or index reaches ReadCheckedLog exactly as the case
// set it.
std::vector<std::uint8_t> Write(const LogSpec& s) {
  UninstallLogWriter w;
  // Each section opens with its entry count, written ahead of the entries. Taking the count from
  // the same vector as the loop keeps the two in step; as a 16-bit number it holds at most 65535
  // entries.
  w.BeginFolders(s.title, static_cast<std::uint16_t>(s.folders.size()), s.installFolder);
  for (const auto& f : s.folders) w.AddFolder(f.name, f.index);
  w.BeginFiles(static_cast<std::uint16_t>(s.files.size()));
  for (const auto& f : s.files) w.AddFile(f.name, f.index);
  w.BeginKeys(static_cast<std::uint16_t>(s.keys.size()));
  for (const auto& k : s.keys) w.AddKey(k.name, k.parent, k.removeOnUndo);
  w.BeginValues(static_cast<std::uint16_t>(s.values.size()));
  for (const auto& v : s.values) w.AddValue(v.name, v.index);
  w.BeginShortcuts(static_cast<std::uint16_t>(s.shortcuts.size()));
  for (const auto& sc : s.shortcuts) w.AddShortcut(sc.name, sc.index);
  // The writer was given no form and no section was begun, so the bytes are taken without a call
  // to Finish.
  return w.Bytes();
}

// Gives each test a fresh in-memory machine that matches the default LogSpec, plus files of other
// programs. A test that changes the spec may also have to change the machine, since neither is
// derived from the other.
class UninstallRunTest : public ::testing::Test {
 protected:
  UninstallRunTest() {
    os.SeedStandardMachine();
    os.AddFile(kRun + u"uninstall.exe", {1, 2, 3});
    // The log file itself is not among the listed files. Its path goes to RemoveInstallation
    // separately, and "app\" can only disappear if this file goes too.
    os.AddFile(kRun + u"Uninstall.udf", {4});
    os.AddFile(kApp + u"readme.txt", {5});
    // The value's data is not part of the log, which records only the name and the key's index.
    os.AddTextValue(kHkeyCurrentUser, u"Software\\Demo Co\\Demo", u"Folder", kApp);
    os.AddFile(kPrograms + u"Demo Co\\Demo.lnk", {6});
    // Files the installation did not make, where a tampered name would reach them.
    os.AddFile(u"C:\\Windows\\system32\\kernel32.dll", {7});
    os.AddFile(u"C:\\Program Files\\Other\\other.exe", {8});
  }
  MemoryPlatform os;
};

// The complete path through the code: write a log, have it checked against the run folder, then
// undo it. The checks that follow look at the machine itself, not at the report.
TEST_F(UninstallRunTest, SoundLogRemovesEverythingItLists) {
  const auto bytes = Write(LogSpec{});
  const auto checked = ReadCheckedLog(bytes, kRun);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->title, u"Demo");
  EXPECT_EQ(RemoveInstallation(os, *checked, kRun + u"Uninstall.udf", nullptr).code, UninstallExit::Removed);
  EXPECT_FALSE(os.FolderExists(kApp));
  EXPECT_FALSE(os.FolderExists(kPrograms + u"Demo Co\\"));
  // The log lists only "Software\Demo Co\Demo" as one entry. Its middle level "Demo Co" has no
  // entry of its own, yet must be gone once it is empty.
  EXPECT_FALSE(os.KeyExists(kHkeyCurrentUser, u"Software\\Demo Co"));
  // A neighbour of the installation folder under the same parent must survive the removal.
  EXPECT_TRUE(os.FileExists(u"C:\\Program Files\\Other\\other.exe"));
}

TEST_F(UninstallRunTest, ItemThatStaysMakesTheRemovalPartial) {
  // A locked file can be neither deleted nor, as a later test shows, renamed. No waiting for a
  // restart is asked for here, so the file simply stays.
  os.SetLocked(kApp + u"readme.txt", true);
  const auto bytes = Write(LogSpec{});
  const auto checked = ReadCheckedLog(bytes, kRun);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(RemoveInstallation(os, *checked, kRun + u"Uninstall.udf", nullptr).code, UninstallExit::Partly);
  EXPECT_TRUE(os.FileExists(kApp + u"readme.txt"));
  // One file that stays does not undo or prevent the removal of the others.
  EXPECT_FALSE(os.FileExists(kRun + u"uninstall.exe"));
}

TEST_F(UninstallRunTest, LogLinesNameEachEntryRemovedOrKeptInTheUndosOrder) {
  os.SetLocked(kApp + u"readme.txt", true);
  const auto bytes = Write(LogSpec{});
  const auto checked = ReadCheckedLog(bytes, kRun);
  ASSERT_TRUE(checked.ok());
  // The Removal is kept whole because its report, besides the exit code, is the source of the log
  // lines.
  const Removal removal = RemoveInstallation(os, *checked, kRun + u"Uninstall.udf", nullptr);
  ASSERT_EQ(removal.code, UninstallExit::Partly);
  std::vector<std::string> lines;
  for (const UndoneEntry& entry : UndoneEntries(removal.report)) lines.push_back(UndoneLine(entry));
  // The report runs by kind: files, values, shortcuts, keys, then folders. The installation folder
  // stands before the listed folders although it can only be deleted after "app\" inside it, so a
  // line's position among the folders is not the order of deletion.
  const std::vector<std::string> expected = {
      "removed file C:\\Program Files\\Demo\\app\\uninstall.exe",
      "kept file C:\\Program Files\\Demo\\readme.txt (in use or access denied)",
      "removed value HKEY_CURRENT_USER\\Software\\Demo Co\\Demo\\Folder",
      "removed shortcut C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Demo Co\\Demo.lnk",
      "removed key HKEY_CURRENT_USER\\Software\\Demo Co\\Demo",
      "kept folder C:\\Program Files\\Demo\\ (not empty or in use)",  // it holds the file in use
      "removed folder C:\\Program Files\\Demo\\app\\",
      "removed folder C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Demo Co\\",
  };
  EXPECT_EQ(lines, expected);
  // Every registry key the undo opened must be closed again, also after a partial removal.
  EXPECT_EQ(os.OpenKeyCount(), 0u);

  // A value and a flagged key whose deletion fails stay, with the platform's error; a
  // key without the removal flag always stays.
  MemoryPlatform fresh;
  fresh.SeedStandardMachine();
  LogSpec kept;
  // The first key becomes key 5 and has no removal flag. The second names 5 as its parent, so it
  // is "Software\Demo Co\Demo", becomes key 6 and is flagged.
  kept.keys = {{u"Software\\Demo Co", 2, 0}, {u"Demo", 5, 1}};
  // The empty name is the default value of key 6, which the log line shows as "[default]" in place
  // of a name.
  kept.values = {{u"", 6}};
  fresh.AddTextValue(kHkeyCurrentUser, u"Software\\Demo Co\\Demo", u"", u"x");
  // Both deletions have to fail for the value to be reported as kept: had its flagged key been
  // deleted, the value would have gone with it.
  fresh.FailEveryCall(platform::Call::DeleteValue);
  fresh.FailEveryCall(platform::Call::DeleteKey);
  const auto keptLog = ReadCheckedLog(Write(kept), kRun);
  ASSERT_TRUE(keptLog.ok());
  const Removal keptRemoval = RemoveInstallation(fresh, *keptLog, kRun + u"Uninstall.udf", nullptr);
  EXPECT_EQ(keptRemoval.code, UninstallExit::Partly);
  lines.clear();
  for (const UndoneEntry& entry : UndoneEntries(keptRemoval.report)) {
    // rfind with position 0 tests for a prefix. This machine was never given the listed files, so
    // only the value and key lines matter here.
    if (entry.text.rfind("value ", 0) == 0 || entry.text.rfind("key ", 0) == 0)
      lines.push_back(UndoneLine(entry));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "kept value HKEY_CURRENT_USER\\Software\\Demo Co\\Demo [default] (error 5)",
                       "kept key HKEY_CURRENT_USER\\Software\\Demo Co (not flagged for removal)",
                       "kept key HKEY_CURRENT_USER\\Software\\Demo Co\\Demo (error 5)"}));
}

// The report says, per entry, what the undo did; the exit code follows from it. Only the
// kept entries are listed: every other one is removed.
TEST_F(UninstallRunTest, ReportNamesWhatStaysAndWhyAndDecidesTheExitCode) {
  struct Case {
    const char* what;
    // May change the log, the machine or both, which is why it runs before the log is written.
    std::function<void(LogSpec&, MemoryPlatform&)> arrange;
    std::vector<std::string> kept;
    UninstallExit code;
  };
  // The log lines are narrow strings, so the expected texts need their own copy of kApp.
  const std::string app = "C:\\Program Files\\Demo\\";
  // The cases fix how kept entries decide the exit code. A kept file, a kept value or a flagged
  // key that stays gives Partly. A folder that is merely not empty, or a key without the flag,
  // still gives Removed when nothing else stays.
  const std::vector<Case> cases = {
      {"nothing in the way", [](LogSpec&, MemoryPlatform&) {}, {}, UninstallExit::Removed},
      {"a file in use",
       [](LogSpec&, MemoryPlatform& m) { m.SetLocked(kApp + u"readme.txt", true); },
       {"kept file " + app + "readme.txt (in use or access denied)",
        "kept folder " + app + " (not empty or in use)"},
       UninstallExit::Partly},
      {"a read-only file",
       [](LogSpec&, MemoryPlatform& m) { m.SetReadOnly(kApp + u"readme.txt", true); },
       {"kept file " + app + "readme.txt (read-only)", "kept folder " + app + " (not empty or in use)"},
       UninstallExit::Partly},
      {"a value that cannot be deleted, in a key without the removal flag",
       [](LogSpec& s, MemoryPlatform& m) {
         // Only the flag differs from the default. With the key staying, the value can no longer
         // disappear along with it, so its failed deletion shows in the report.
         s.keys = {{u"Software\\Demo Co\\Demo", 2, 0}};
         m.FailEveryCall(platform::Call::DeleteValue);
       },
       {"kept value HKEY_CURRENT_USER\\Software\\Demo Co\\Demo\\Folder (error 5)",
        "kept key HKEY_CURRENT_USER\\Software\\Demo Co\\Demo (not flagged for removal)"},
       UninstallExit::Partly},
      {"a value that cannot be deleted goes with its flagged key",
       [](LogSpec&, MemoryPlatform& m) { m.FailEveryCall(platform::Call::DeleteValue); },
       {},
       UninstallExit::Removed},
      {"a folder that holds a file of the user's",
       [](LogSpec&, MemoryPlatform& m) { m.AddFile(kRun + u"user.cfg"); },
       {"kept folder " + app + " (not empty or in use)",
        "kept folder " + app + "app\\ (not empty or in use)"},
       UninstallExit::Removed},
      {"a flagged key that holds a subkey of the user's",
       [](LogSpec&, MemoryPlatform& m) { m.AddKey(kHkeyCurrentUser, u"Software\\Demo Co\\Demo\\User"); },
       {"kept key HKEY_CURRENT_USER\\Software\\Demo Co\\Demo (holds something that was not installed)"},
       UninstallExit::Partly},
      {"a key without the removal flag",
       [](LogSpec& s, MemoryPlatform&) {
         // Splitting the key into two entries moves its last level from key 5 to key 6, so the
         // value's index has to follow from 5 to 6.
         s.keys = {{u"Software\\Demo Co", 2, 0}, {u"Demo", 5, 1}};
         s.values = {{u"Folder", 6}};
       },
       {"kept key HKEY_CURRENT_USER\\Software\\Demo Co (not flagged for removal)"},
       UninstallExit::Removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own machine instead of the fixture's, because a removal and the arranged
    // failures would carry over into the next case.
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    machine.AddFile(kRun + u"uninstall.exe", {1, 2, 3});
    machine.AddFile(kRun + u"Uninstall.udf", {4});
    machine.AddFile(kApp + u"readme.txt", {5});
    machine.AddTextValue(kHkeyCurrentUser, u"Software\\Demo Co\\Demo", u"Folder", kApp);
    machine.AddFile(kPrograms + u"Demo Co\\Demo.lnk", {6});
    LogSpec listed;
    c.arrange(listed, machine);
    const auto checked = ReadCheckedLog(Write(listed), kRun);
    ASSERT_TRUE(checked.ok());
    const Removal removal = RemoveInstallation(machine, *checked, kRun + u"Uninstall.udf", nullptr);
    std::vector<std::string> kept;
    for (const UndoneEntry& entry : UndoneEntries(removal.report)) {
      // An entry counts as gone by its final state. A value whose own deletion failed is still
      // gone when its key was deleted afterwards.
      if (!entry.gone) kept.push_back(UndoneLine(entry));
    }
    EXPECT_EQ(kept, c.kept);
    // Each log entry has exactly one item in the report, and the installation folder adds one
    // more. For the default log that is 2 + 1 folders, 2 files, 1 key, 1 value and 1 shortcut, 8
    // items in all.
    EXPECT_EQ(removal.report.items.size(), listed.folders.size() + 1 + listed.files.size() +
                                               listed.keys.size() + listed.values.size() +
                                               listed.shortcuts.size());
    EXPECT_EQ(removal.code, c.code);
    EXPECT_EQ(machine.OpenKeyCount(), 0u);
  }
}

// A file in use when the uninstaller asks for it to wait: a running program's file (which
// can be renamed, not deleted) goes aside under a name of our own and its deletion is
// scheduled for the next start; the removal then ends "restart needed" unless something
// else stays. Whatever cannot be renamed aside and scheduled stays at its own name.
TEST_F(UninstallRunTest, AFileInUseWaitsForTheRestartWhenAsked) {
  using platform::Call;
  struct Case {
    const char* what;
    std::function<void(MemoryPlatform&)> arrange;
    // The first field asks for files in use to wait for the restart; the second is the path of the
    // running uninstaller's own file, which must not be renamed.
    engine::InUseFiles inUse;
    std::u16string waitsAs;  // where readme.txt ends (empty: at its own name, never scheduled)
    std::string keptText;    // what its log line says after its name
    UninstallExit code;
  };
  const std::u16string readme = kApp + u"readme.txt";
  // The first name tried for a file set aside. It lies in the file's own folder, and the number
  // rises while a name is taken.
  const std::u16string aside0 = kApp + u"~instkit0.tmp";
  // The undo deletes uninstall.exe, then readme.txt: the second deletion fails as on a
  // running program's file.
  const auto running = [](MemoryPlatform& m) { m.FailCall(Call::RemoveFile, 2); };
  const engine::InUseFiles wait{true, {}};
  const std::string inUse = " (in use or access denied)";
  const std::vector<Case> cases = {
      {"a running program's file", running, wait, aside0,
       " (in use: renamed as C:\\Program Files\\Demo\\~instkit0.tmp, deleted at the next start)",
       UninstallExit::RestartNeeded},
      {"the first free name, when an earlier copy waits already",
       [&](MemoryPlatform& m) {
         running(m);
         // The content 9 tells the earlier copy from readme.txt, whose content is 5. The earlier
         // copy must neither be overwritten nor be scheduled by this removal.
         m.AddFile(aside0, {9});
       },
       wait, kApp + u"~instkit1.tmp",
       " (in use: renamed as C:\\Program Files\\Demo\\~instkit1.tmp, deleted at the next start)",
       UninstallExit::RestartNeeded},
      {"a file held without sharing its deletion cannot be renamed",
       [&](MemoryPlatform& m) { m.SetLocked(readme, true); }, wait, u"", inUse, UninstallExit::Partly},
      {"a deletion that cannot be scheduled (no administrator) puts the file back",
       [&](MemoryPlatform& m) {
         running(m);
         // The rename comes before the scheduling, so when scheduling fails the file already has
         // its new name and has to be renamed back.
         m.FailCall(Call::DeleteAtReboot, 1);
       },
       wait, u"", inUse, UninstallExit::Partly},
      {"a file that cannot be put back says where it stays",
       [&](MemoryPlatform& m) {
         running(m);
         m.FailCall(Call::DeleteAtReboot, 1);
         // The first rename sets the file aside and the second would bring it back. With the
         // second failing, the file remains as ~instkit0.tmp and is not scheduled, so the log line
         // has to name that place.
         m.FailCall(Call::RenameFile, 2);
       },
       wait, u"", " (in use, left renamed as C:\\Program Files\\Demo\\~instkit0.tmp)", UninstallExit::Partly},
      {"the running uninstaller's own file stays at its name", running,
       engine::InUseFiles{true, kApp + u"README.TXT"}, u"", inUse, UninstallExit::Partly},
      {"not asked", running, engine::InUseFiles{}, u"", inUse, UninstallExit::Partly},
      {"a waiting file and one that stays: partly",
       [&](MemoryPlatform& m) {
         running(m);
         // The attempt on the read-only uninstall.exe still counts as the first deletion, so the
         // arranged failure of the second one hits readme.txt as before.
         m.SetReadOnly(kRun + u"uninstall.exe", true);
       },
       wait, aside0,
       " (in use: renamed as C:\\Program Files\\Demo\\~instkit0.tmp, deleted at the next start)",
       UninstallExit::Partly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    machine.AddFile(kRun + u"uninstall.exe", {1, 2, 3});
    machine.AddFile(kRun + u"Uninstall.udf", {4});
    machine.AddFile(readme, {5});
    machine.AddTextValue(kHkeyCurrentUser, u"Software\\Demo Co\\Demo", u"Folder", kApp);
    machine.AddFile(kPrograms + u"Demo Co\\Demo.lnk", {6});
    // The arranged failures count calls from here on, so all files are added first.
    c.arrange(machine);
    const auto checked = ReadCheckedLog(Write(LogSpec{}), kRun);
    ASSERT_TRUE(checked.ok());
    const Removal removal = RemoveInstallation(machine, *checked, kRun + u"Uninstall.udf", nullptr, c.inUse);
    EXPECT_EQ(removal.code, c.code);
    std::vector<std::string> lines;
    for (const UndoneEntry& entry : UndoneEntries(removal.report)) lines.push_back(UndoneLine(entry));
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "kept file C:\\Program Files\\Demo\\readme.txt" + c.keptText),
        lines.end())
        << ::testing::PrintToString(lines);
    // Derived from the expected text, so a case cannot promise a deletion at the next start
    // without the machine's list of scheduled deletions being checked for it.
    const bool scheduled = c.keptText.find("next start") != std::string::npos;
    // The whole list is compared: exactly the renamed file when it waits, and nothing otherwise,
    // even after a failed attempt to schedule it.
    EXPECT_EQ(machine.RebootDeletions(),
              scheduled ? std::vector<std::u16string>{c.waitsAs} : std::vector<std::u16string>{});
    if (scheduled) {
      EXPECT_FALSE(machine.FileExists(readme));
      // The content proves that the waiting file is readme.txt itself and not the copy that was
      // there before.
      EXPECT_EQ(machine.FileContents(c.waitsAs), (std::vector<std::uint8_t>{5}));
    } else if (c.keptText == inUse) {
      EXPECT_EQ(machine.FileContents(readme), (std::vector<std::uint8_t>{5}));
      EXPECT_FALSE(machine.FileExists(aside0));
    }
    // The folder that holds the file stays with it; everything else the log lists is gone.
    EXPECT_TRUE(machine.FolderExists(kApp));
    // The registry part of the undo runs to its end even though a file stayed or waits.
    EXPECT_FALSE(machine.KeyExists(kHkeyCurrentUser, u"Software\\Demo Co\\Demo"));
  }
}

// A place of the product replaced by a junction or symbolic link before the removal
// (anyone who may write to the installation folder can do it): the removal never enters
// the link. It removes the link itself, keeps what lies below it with its own reason,
// and leaves the link's target, which holds files of the same names, exactly as it was.
TEST_F(UninstallRunTest, NoRemovalFollowsALinkInTheProductsPlace) {
  const std::string app = "C:\\Program Files\\Demo\\";
  const std::string menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";
  struct Case {
    const char* what;
    std::u16string place;                     // becomes a link to target
    std::u16string target;                    // outside the product
    // Names are appended to target. For a link to a single file the one name is empty, so that
    // target itself becomes the file.
    std::vector<std::u16string> targetFiles;  // what the target holds, below it
    // The link does not appear here, because removing it counts as removing the entry at that
    // place. Only entries below it are kept, each with the link as its reason.
    std::vector<std::string> kept;
    UninstallExit code;
    // True only where the link stands above the running program's path, as when the installation
    // folder itself is replaced.
    bool programThroughLink = false;  // the running uninstaller's own file lies elsewhere
  };
  const std::vector<Case> cases = {
      {"the product's own folder",
       kApp + u"Data\\Maps",
       u"C:\\Outside\\Maps\\",
       {u"map.bin"},
       {"kept file " + app + "Data\\Maps\\map.bin (reached through a link)"},
       UninstallExit::Partly},
      {"a middle level of a folder's name",
       kApp + u"Data",
       u"C:\\Outside\\Data\\",
       {u"Maps\\map.bin"},
       {"kept file " + app + "Data\\Maps\\map.bin (reached through a link)",
        "kept folder " + app + "Data\\Maps\\ (reached through a link)"},
       UninstallExit::Partly},
      {"the installation folder itself",
       kApp,
       u"C:\\Outside\\Demo\\",
       {u"app\\uninstall.exe", u"app\\Uninstall.udf", u"readme.txt", u"Data\\Maps\\map.bin"},
       {"kept file " + app + "app\\uninstall.exe (reached through a link)",
        "kept file " + app + "readme.txt (reached through a link)",
        "kept file " + app + "Data\\Maps\\map.bin (reached through a link)",
        "kept folder " + app + "app\\ (reached through a link)",
        "kept folder " + app + "Data\\Maps\\ (reached through a link)"},
       UninstallExit::Partly,
       true},
      {"a folder below the Start menu's",
       kPrograms + u"Demo Co",
       u"C:\\Outside\\Demo Co\\",
       {u"Demo.lnk"},
       {"kept shortcut " + menu + "Demo Co\\Demo.lnk (reached through a link)"},
       UninstallExit::Partly},
      {"a file that is itself a link",
       kApp + u"readme.txt",
       u"C:\\Outside\\readme.txt",
       {u""},
       {},
       UninstallExit::Removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform machine;
    machine.SeedStandardMachine();
    for (const auto* f :
         {u"app\\uninstall.exe", u"app\\Uninstall.udf", u"readme.txt", u"Data\\Maps\\map.bin"}) {
      // The product is laid out completely before the link takes its place, as if the replacement
      // happened after the installation.
      machine.AddFile(kApp + f, {1});
    }
    machine.AddTextValue(kHkeyCurrentUser, u"Software\\Demo Co\\Demo", u"Folder", kApp);
    machine.AddFile(kPrograms + u"Demo Co\\Demo.lnk", {6});
    for (const std::u16string& f : c.targetFiles) machine.AddFile(c.target + f, {7});
    // The closing backslash of target decides between a folder link and a file link, so a case
    // with a folder target must end in one.
    if (c.target.back() == u'\\') {
      machine.AddFolderLink(c.place, c.target);
    } else {
      machine.AddFileLink(c.place, c.target);
    }
    const auto outside = [&] {
      const std::string snapshot = machine.Snapshot();
      const std::size_t from = snapshot.find("C:\\Outside\\");
      return snapshot.substr(from, snapshot.find("C:\\P", from) - from);
    };
    const std::string before = outside();
    // Each target file holds one byte. Without this check, an empty extract before and after the
    // removal would compare equal and prove nothing.
    ASSERT_NE(before.find("1 bytes"), std::string::npos) << before;  // the target holds files

    LogSpec listed;
    // The third listed folder becomes folder 5, which the map.bin entry below uses. "Data" is only
    // a middle level of its name and has no entry of its own.
    listed.folders.push_back({u"Data\\Maps\\", 2});
    listed.files.push_back({u"map.bin", 5});
    const auto checked = ReadCheckedLog(Write(listed), kRun);
    ASSERT_TRUE(checked.ok());
    // Asked before the removal, because the removal deletes the link that the answer depends on.
    EXPECT_EQ(ProgramReachedThroughLink(machine, *checked, kRun + u"uninstall.exe"), c.programThroughLink);
    const Removal removal = RemoveInstallation(machine, *checked, kRun + u"Uninstall.udf", nullptr);
    std::vector<std::string> kept;
    for (const UndoneEntry& entry : UndoneEntries(removal.report)) {
      if (!entry.gone) kept.push_back(UndoneLine(entry));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(removal.code, c.code);
    // The target holds files with the same names as the product's, so any deletion that passed
    // through the link would show up here.
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(machine.GetAttributes(c.place), platform::kInvalidFileAttributes)
        << "the link itself is removed";
  }
}

TEST_F(UninstallRunTest, TamperedLogsAreRefusedAndRemoveNothing) {
  struct Case {
    const char* what;
    std::function<void(LogSpec&)> tamper;
    // The folder the uninstaller is taken to run from. The last case leaves the log untouched and
    // changes only this, so a valid log is refused when it is read from elsewhere.
    std::u16string runFolder = kRun;
  };
  const std::vector<Case> cases = {
      {"file name with ..", [](LogSpec& s) { s.files[1].name = u"..\\Other\\other.exe"; }},
      {"folder name with ..", [](LogSpec& s) { s.folders[0].name = u"..\\..\\Windows\\"; }},
      {"rooted file name", [](LogSpec& s) { s.files[1].name = u"\\Windows\\system32\\kernel32.dll"; }},
      {"drive file name", [](LogSpec& s) { s.files[1].name = u"C:\\Windows\\system32\\kernel32.dll"; }},
      {"stream file name", [](LogSpec& s) { s.files[1].name = u"readme.txt:hidden"; }},
      {"device file name", [](LogSpec& s) { s.files[1].name = u"CON"; }},
      {"shortcut leaving its folder", [](LogSpec& s) { s.shortcuts[0].name = u"..\\..\\x.lnk"; }},
      {"shortcut that is no link", [](LogSpec& s) { s.shortcuts[0].name = u"Demo.exe"; }},
      {"relative installation folder", [](LogSpec& s) { s.installFolder = u"Program Files\\Demo\\"; }},
      {"installation folder with ..",
       [](LogSpec& s) { s.installFolder = u"C:\\Program Files\\Demo\\..\\Other\\"; }},
      {"installation folder not holding the uninstaller",
       [](LogSpec& s) { s.installFolder = u"C:\\Program Files\\Other\\"; }},
      {"uninstaller run from elsewhere", [](LogSpec&) {}, u"C:\\Users\\Public\\Downloads\\"},
  };
  // One snapshot serves all cases, since no case may change the machine.
  const std::string before = os.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogSpec spec;
    c.tamper(spec);
    // Refusal happens while reading, before there is a CheckedLog that could be handed to
    // RemoveInstallation.
    const Result<CheckedLog> checked = ReadCheckedLog(Write(spec), c.runFolder);
    // The problem text is read only after the result is known to be a failure. A log accepted by
    // mistake ends the test here.
    ASSERT_FALSE(checked);
    EXPECT_FALSE(checked.problem().text.empty());
    EXPECT_EQ(os.Snapshot(), before);
  }
}

TEST_F(UninstallRunTest, DamagedAndShortLogsAreRefused) {
  const auto bytes = Write(LogSpec{});
  // Cut inside the last entry, and cut at the boundary before the shortcut section:
  // the setup saves only complete logs.
  for (std::size_t cut : {bytes.size() - 1, bytes.size() - 2 - (2 + 2 * 8 + 2)}) {
    EXPECT_FALSE(ReadCheckedLog(std::span(bytes).first(cut), kRun)) << cut;
  }
  LogSpec outside;
  // The two listed folders are numbers 3 and 4, so 4 is the highest index a file may use in this
  // log.
  outside.files[1].index = 9;  // no folder 9
  EXPECT_FALSE(ReadCheckedLog(Write(outside), kRun));
  // An empty log is refused as well, and is not taken for an installation with nothing to remove.
  EXPECT_FALSE(ReadCheckedLog({}, kRun));
}

}  // namespace
}  // namespace instkit::uninstaller
