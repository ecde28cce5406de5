// A package's shell items beyond format 1's over the in-memory machine: a shortcut with
// every property a link holds, made as the package says and taken back by a cancel, by a
// fault at any platform call and by the uninstall; and the program the last page offers,
// named only by a run that completes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cancel_at.h"
#include "engine/install.h"
#include "engine/undo.h"
#include "fault_points.h"
#include "platform/memory/memory_platform.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::LinkProperties;
using platform::MemoryPlatform;
using platform::ShellLinkRecord;

const std::u16string kFolder = u"C:\\Programs\\Txn\\";
const std::u16string kPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";

// Every kind of item; the first shortcut (to app.exe in the programs folder) with every
// property, the second (to the Docs folder) plain; the last page offers app.exe.
PackageSpec WithShellItems() {
  PackageSpec spec = EveryKindOfItem();
  package::ShortcutDetails& d = spec.body.shortcuts[0].details;
  d.arguments = u"--open \"first file.txt\"";
  d.workingFolder = 4;  // Docs
  d.icon = 1;           // world.map
  d.iconIndex = 3;
  d.description = u"Opens the app";
  d.show = static_cast<std::uint8_t>(package::ShowCommand::Maximized);
  d.appId = u"Txn.App";
  spec.body.finish = package::FinishRun{0, u"--first-run", 1, {{u"en", u"Start"}, {u"ru", u"Запустить"}}};
  return spec;
}

// Notes what the run offers to start.
class Offers final : public InstallObserver {
 public:
  explicit Offers(int cancelAfter = 0) : cancelAfter_(cancelAfter) {}
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override { return cancelAfter_ > 0 && ++items >= cancelAfter_; }
  void OffersToStart(const std::u16string& file, const package::FinishRun& finish) override {
    offered.push_back(file + u" " + finish.arguments);
  }
  int items = 0;
  std::vector<std::u16string> offered;

 private:
  int cancelAfter_;
};

TEST(ShellItems, AShortcutGetsEveryPropertyAndTheUninstallTakesItAway) {
  const std::vector<std::uint8_t> package = BuildFormat2(WithShellItems());
  MemoryPlatform os;
  os.SeedStandardMachine();
  // What an uninstall keeps by design is there before: the installation folder's parent
  // and the key the package does not flag for removal.
  ASSERT_TRUE(os.CreateFolders(u"C:\\Programs"));
  platform::KeyHandle key = 0;
  ASSERT_EQ(os.CreateKey(platform::kHkeyCurrentUser, u"Software\\Shared Txn", platform::kKeyAllAccess, key),
            0);
  os.CloseKey(key);
  const std::string before = os.Snapshot();
  Offers observer;
  ASSERT_EQ(Install(os, MakeInput2(package, kFolder), observer), InstallResult::Done);

  LinkProperties all;
  all.arguments = u"--open \"first file.txt\"";
  all.iconFile = kFolder + u"Data\\Maps\\world.map";
  all.iconIndex = 3;
  all.description = u"Opens the app";
  all.showCommand = 3;
  all.appId = u"Txn.App";
  EXPECT_EQ(os.LinkAt(kPrograms + u"Txn Co\\Txn App\\App.lnk"),
            (ShellLinkRecord{kFolder + u"app.exe", kFolder + u"Docs\\", all}));
  // A shortcut without properties is format 1's: its target's folder, nothing set.
  EXPECT_EQ(os.LinkAt(kFolder + u"Docs.lnk"),
            (ShellLinkRecord{kFolder + u"Docs\\", kFolder + u"Docs\\", {}}));
  EXPECT_EQ(observer.offered, std::vector<std::u16string>{kFolder + u"app.exe --first-run"});

  // The log names the link as format 1's did: its file is all the uninstall removes.
  const auto bytes = os.FileContents(kFolder + u"Uninstall.udf");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(UndoInstall(os, ReadUninstallLog(*bytes), kFolder + u"Uninstall.udf").Finished());
  EXPECT_EQ(os.Snapshot(), before);
}

// A shortcut named in more languages is made under the name of the run's language; a
// language without a name of its own takes the English one, Russian its own, and a run
// without a language code (a package without languages) chooses by langIndex.
TEST(ShellItems, AShortcutTakesTheNameOfTheRunsLanguage) {
  PackageSpec spec = EveryKindOfItem();
  spec.body.shortcuts[0].languages = {{"de", {u"Anwendung", 1, 0}}, {"ja", {u"アプリ", 0, 4}}};
  const std::vector<std::uint8_t> package = BuildFormat2(spec);
  const std::u16string place = kPrograms + u"Txn Co\\Txn App\\";
  struct Case {
    std::string language;
    std::uint8_t langIndex;
    std::u16string link;
    std::u16string target;
  };
  const Case cases[] = {
      {"de", 1, u"Anwendung.lnk", kFolder + u"app.exe"},
      {"ja", 1, u"アプリ.lnk", kFolder + u"Docs\\"},
      {"fr", 1, u"App.lnk", kFolder + u"app.exe"},
      {"ru", 1, u"Прил.lnk", kFolder + u"app.exe"},
      {"", 0, u"Прил.lnk", kFolder + u"app.exe"},
      {"", 1, u"App.lnk", kFolder + u"app.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + "/" + std::to_string(c.langIndex));
    MemoryPlatform os;
    os.SeedStandardMachine();
    InstallInput input = MakeInput2(package, kFolder, 1, c.langIndex);
    input.language = c.language;
    Offers observer;
    ASSERT_EQ(Install(os, input, observer), InstallResult::Done);
    const auto link = os.LinkAt(place + c.link);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, c.target);
    const auto bytes = os.FileContents(kFolder + u"Uninstall.udf");
    ASSERT_TRUE(bytes);
    const UninstallLog log = ReadUninstallLog(*bytes);
    ASSERT_EQ(log.shortcuts.size(), 2u);
    EXPECT_EQ(log.shortcuts[0].name, c.link);
    EXPECT_TRUE(UndoInstall(os, log, kFolder + u"Uninstall.udf").Finished());
    EXPECT_FALSE(os.FileExists(place + c.link));
  }
}

TEST(ShellItems, ACancelAfterAnyItemGivesTheMachineBackAndOffersNothing) {
  const std::vector<std::uint8_t> package = BuildFormat2(WithShellItems());
  MemoryPlatform untouched;
  untouched.SeedStandardMachine();
  const std::string before = untouched.Snapshot();
  for (int after = 1; after <= kEveryKindItems; ++after) {
    SCOPED_TRACE("cancel after item " + std::to_string(after));
    MemoryPlatform os;
    os.SeedStandardMachine();
    Offers observer(after);
    EXPECT_EQ(Install(os, MakeInput2(package, kFolder, 1), observer), InstallResult::Canceled);
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_TRUE(observer.offered.empty());
  }
}

TEST(ShellItems, AFaultAtAnyCallGivesTheMachineBackOrEndsInstalled) {
  const std::vector<std::uint8_t> package = BuildFormat2(WithShellItems());
  MemoryPlatform reference;
  reference.SeedStandardMachine();
  reference.EnableCallLog(true);
  Offers refObserver;
  ASSERT_EQ(Install(reference, MakeInput2(package, kFolder, 1), refObserver), InstallResult::Done);
  const auto calls = FaultPoints(reference.CallLog());
  int failed = 0, linkFaults = 0;
  for (std::size_t n = 0; n < calls.size(); ++n) {
    const auto [call, nth] = calls[n];
    if (call == platform::Call::Today) continue;  // cannot fail
    SCOPED_TRACE("fault at call " + std::to_string(n + 1) + " (" + platform::CallName(call) + " #" +
                 std::to_string(nth) + ")");
    MemoryPlatform os;
    os.SeedStandardMachine();
    const std::string before = os.Snapshot();
    os.FailCall(call, nth);
    CancelAt observer(os, 0);
    const InstallResult result = Install(os, MakeInput2(package, kFolder, 1), observer);
    EXPECT_TRUE(observer.rollbackFailures.empty()) << observer.rollbackFailures.front();
    if (result == InstallResult::Done) {
      // A link that cannot be saved keeps its log entry and the run goes on, as in format 1.
      linkFaults += call == platform::Call::SaveShellLink ? 1 : 0;
      EXPECT_TRUE(os.FileExists(kFolder + u"Uninstall.udf"));
    } else {
      ++failed;
      EXPECT_EQ(os.Snapshot(), before);
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_EQ(linkFaults, 2);
}

}  // namespace
}  // namespace instkit::engine::testing
