// A cancelled or failed installation gives the machine back as it was, over the
// in-memory machine: after every item, with a fault at every platform call, on a clean
// machine and over an earlier installation of the same package; and a successful one
// drops what it kept aside.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cancel_at.h"
#include "engine/install.h"
#include "fault_points.h"
#include "platform/memory/memory_platform.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::Call;
using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;

const std::u16string kNew = u"C:\\New Place\\Product\\";  // neither level exists on a clean machine
const std::u16string kOther = u"C:\\Other\\Product\\";

constexpr int kItems = kEveryKindItems;

const BuiltPackage& Package() {
  static const BuiltPackage built = Build(EveryKindOfItem());
  return built;
}

// The machines a run starts from: clean, or with the package installed before (by
// another user on another day) in the same folder or in another one.
struct Start {
  const char* name;
  std::u16string earlierFolder;  // empty: a clean machine
};
const Start kStarts[] = {
    {"clean machine", u""}, {"over the same folder", kNew}, {"over another folder", kOther}};

void Prepare(MemoryPlatform& os, const Start& start) {
  os.SeedStandardMachine();
  os.AddKey(kHkeyCurrentUser, u"Software");
  os.AddTextValue(kHkeyCurrentUser, u"Software\\Shared Txn", u"Mine", u"user's own");
  if (start.earlierFolder.empty()) return;
  os.SetToday({2001, 2, 3});
  InstallInput input = MakeInput(Package(), start.earlierFolder);
  input.userName = u"Earlier User";
  Recorder recorder;
  ASSERT_EQ(Install(os, input, recorder), InstallResult::Done);
  os.SetToday({2024, 5, 6});
}

bool HasAsideCopy(const std::string& snapshot) { return snapshot.find("~instkit") != std::string::npos; }

TEST(Transaction, CancelAfterAnyItemGivesTheMachineBack) {
  for (const Start& start : kStarts) {
    for (int k = 1; k <= kItems; ++k) {
      SCOPED_TRACE(std::string(start.name) + ", cancel after item " + std::to_string(k));
      MemoryPlatform os;
      Prepare(os, start);
      const std::string before = os.Snapshot();
      CancelAt observer(os, k);
      ASSERT_EQ(Install(os, MakeInput(Package(), kNew), observer), InstallResult::Canceled);
      EXPECT_EQ(observer.items, k);
      EXPECT_EQ(os.Snapshot(), before);
      EXPECT_TRUE(observer.rollbackFailures.empty());
      EXPECT_EQ(os.OpenKeyCount(), 0u);
    }
  }
}

// A fault at each platform call of the run, one run per call. With the cancel flag set
// after the last item, every run ends Canceled or Failed and must leave the machine as it
// was; run to its end, a run that fails must too, and one that succeeds keeps no copy
// aside except those scheduled for deletion.
TEST(Transaction, AFaultAtAnyCallEndsInTheMachineGivenBackOrAClean) {
  struct Mode {
    const char* name;
    bool cancelAtEnd;
  };
  for (const Mode mode : {Mode{"cancel after the last item", true}, Mode{"run to the end", false}}) {
    for (const Start& start : kStarts) {
      // The reference run names the calls; a faulted run makes the same ones up to its fault.
      MemoryPlatform reference;
      Prepare(reference, start);
      reference.EnableCallLog(true);
      reference.ClearCallLog();
      CancelAt refObserver(reference, mode.cancelAtEnd ? kItems : kItems + 1);
      Install(reference, MakeInput(Package(), kNew), refObserver);
      std::vector<std::pair<Call, std::uint32_t>> calls = FaultPoints(reference.CallLog());
      if (mode.cancelAtEnd) calls.resize(refObserver.callsAtCancel);
      ASSERT_GT(calls.size(), 50u);  // the log was read
      int failed = 0;
      for (std::size_t n = 0; n < calls.size(); ++n) {
        const auto [call, nth] = calls[n];
        if (call == Call::Today) continue;  // cannot fail
        SCOPED_TRACE(std::string(mode.name) + ", " + start.name + ", fault at call " + std::to_string(n + 1) +
                     " (" + platform::CallName(call) + " #" + std::to_string(nth) + ")");
        MemoryPlatform os;
        Prepare(os, start);
        const std::string before = os.Snapshot();
        os.FailCall(call, nth);
        CancelAt observer(os, mode.cancelAtEnd ? kItems : kItems + 1);
        const InstallResult result = Install(os, MakeInput(Package(), kNew), observer);
        EXPECT_TRUE(observer.rollbackFailures.empty()) << observer.rollbackFailures.front();
        EXPECT_EQ(os.OpenKeyCount(), call == Call::CloseKey ? 1u : 0u);  // a failed close keeps its handle
        EXPECT_EQ(os.OpenWriterCount(), 0u);
        if (result == InstallResult::Done) {
          EXPECT_FALSE(mode.cancelAtEnd);
          const std::string after = os.Snapshot();
          EXPECT_EQ(HasAsideCopy(after), !os.RebootDeletions().empty());
          EXPECT_TRUE(os.FileExists(kNew + u"Uninstall.udf"));
        } else {
          failed += result == InstallResult::Failed ? 1 : 0;
          EXPECT_EQ(os.Snapshot(), before);
        }
      }
      EXPECT_GT(failed, 0);
    }
  }
}

TEST(Transaction, ASuccessDeletesTheCopiesKeptAsideOrSchedulesThem) {
  struct Case {
    const char* name;
    int removeFaults;  // the first deletions of copies kept aside that fail
    bool rebootFails;
  };
  for (const Case c :
       {Case{"all deleted", 0, false}, Case{"one in use", 1, false}, Case{"cannot even schedule", 1, true}}) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    Prepare(os, kStarts[1]);
    const auto earlierLog = os.FileContents(kNew + u"Uninstall.udf");
    // The run itself removes no file before it commits; so the first RemoveFile calls are the commit's.
    for (int i = 1; i <= c.removeFaults; ++i) os.FailCall(Call::RemoveFile, static_cast<std::uint32_t>(i));
    if (c.rebootFails) os.FailCall(Call::DeleteAtReboot, 1);
    Recorder recorder;
    ASSERT_EQ(Install(os, MakeInput(Package(), kNew), recorder), InstallResult::Done);
    EXPECT_EQ(os.RebootDeletions().size(), c.removeFaults > 0 && !c.rebootFails ? 1u : 0u);
    EXPECT_EQ(recorder.rollbackFailures.size(), c.rebootFails ? 1u : 0u);
    EXPECT_EQ(HasAsideCopy(os.Snapshot()), c.removeFaults > 0);
    // The same package in the same folder writes the same log; the value is the new user's.
    EXPECT_EQ(os.FileContents(kNew + u"Uninstall.udf"), earlierLog);
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"Software\\Txn Co\\Txn App\\2.1", u"User")->data.size(),
              (std::u16string(u"Иван Петров").size() + 1) * 2);
  }
}

TEST(Transaction, ARollbackStepThatFailsIsReportedAndTheOthersStillRun) {
  MemoryPlatform os;
  Prepare(os, kStarts[1]);
  const auto earlierExe = os.FileContents(kNew + u"app.exe");
  const auto earlierMap = os.FileContents(kNew + u"Data\\Maps\\world.map");
  const std::string earlierUser = os.Snapshot();
  // The run renames 4 files and 2 links aside, so the seventh rename is the rollback's
  // first one back: the last link's. The files and the other link still come back.
  os.FailCall(Call::RenameFile, 7);
  CancelAt observer(os, kItems);
  ASSERT_EQ(Install(os, MakeInput(Package(), kNew), observer), InstallResult::Canceled);
  ASSERT_EQ(observer.rollbackFailures.size(), 1u);
  EXPECT_NE(observer.rollbackFailures[0].find("Docs.lnk"), std::string::npos) << observer.rollbackFailures[0];
  EXPECT_EQ(os.FileContents(kNew + u"app.exe"), earlierExe);
  EXPECT_EQ(os.FileContents(kNew + u"Data\\Maps\\world.map"), earlierMap);
  EXPECT_FALSE(os.FileExists(kNew + u"Docs.lnk"));
  EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, u"Software\\Txn Co\\Txn App\\2.1", u"User").has_value());
  EXPECT_NE(os.Snapshot(), earlierUser);  // only the link is missing: its copy kept aside stays
  EXPECT_TRUE(HasAsideCopy(os.Snapshot()));
}

// Records what the run made and what the rollback reports of each, and cancels after
// the last item; a file named `hold` is in use from then on, and `atCancel` (when given)
// changes the machine just then.
class Watcher final : public InstallObserver {
 public:
  Watcher(MemoryPlatform& os, std::u16string hold, std::function<void()> atCancel = {})
      : os_(os), hold_(std::move(hold)), atCancel_(std::move(atCancel)) {}
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override {
    if (++items_ < kItems) return false;
    if (!hold_.empty()) os_.SetLocked(hold_, true);
    if (atCancel_) atCancel_();
    return true;
  }
  void RollbackFailed(const std::string& what) override { rollbackFailures.push_back(what); }
  void ItemCreated(const CreatedItem& item) override { created.push_back(item); }
  void ItemUndone(const UndoneItem& item) override { undone.push_back(item); }

  std::vector<CreatedItem> created;
  std::vector<UndoneItem> undone;
  std::vector<std::string> rollbackFailures;

 private:
  MemoryPlatform& os_;
  std::u16string hold_;
  std::function<void()> atCancel_;
  int items_ = 0;
};

TEST(Transaction, TheRollbackReportsEachItemMadeRemovedOrKeptLastFirst) {
  // A clean machine, and the run's app.exe in use when the cancel comes: it stays, and
  // so does the key that was there before; everything else the run made is removed.
  MemoryPlatform os;
  Prepare(os, kStarts[0]);
  Watcher watcher(os, kNew + u"app.exe");
  ASSERT_EQ(Install(os, MakeInput(Package(), kNew), watcher), InstallResult::Canceled);
  ASSERT_EQ(watcher.undone.size(), watcher.created.size());
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < watcher.undone.size(); ++i) {
    const UndoneItem& u = watcher.undone[i];
    EXPECT_EQ(u.item.path + u.item.valueName, watcher.created[watcher.created.size() - 1 - i].path +
                                                  watcher.created[watcher.created.size() - 1 - i].valueName);
    if (!u.outcome.Removed()) kept.push_back(Utf16ToUtf8(u.item.path) + " (" + KeptText(u.outcome) + ")");
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\Shared Txn (was there before)",
                                            Utf16ToUtf8(kNew) + "app.exe (in use or access denied)"}));
  EXPECT_FALSE(watcher.rollbackFailures.empty());  // the file, and the folder that holds it

  // Over an earlier installation in the same folder: every folder and key was there
  // before, and every file, link and value the run replaced comes back.
  MemoryPlatform again;
  Prepare(again, kStarts[1]);
  Watcher over(again, u"");
  ASSERT_EQ(Install(again, MakeInput(Package(), kNew), over), InstallResult::Canceled);
  ASSERT_FALSE(over.undone.empty());
  for (const UndoneItem& u : over.undone) {
    SCOPED_TRACE(Utf16ToUtf8(u.item.path + u"\\" + u.item.valueName));
    const bool levels = u.item.kind == ItemKind::Folder || u.item.kind == ItemKind::Key;
    EXPECT_EQ(u.outcome.kept, levels ? Kept::WasThere : Kept::Restored);
  }
  EXPECT_TRUE(over.rollbackFailures.empty());
}

// A place of the run's replaced by a junction or symbolic link before the rollback: the
// rollback removes the link, keeps what it would reach through it (reported, with the
// items it belongs to) and leaves the link's target, which holds files of the same
// names, as it was. Everything else the run made goes as always.
TEST(Transaction, NoRollbackStepFollowsALinkInTheRunsPlace) {
  const std::u16string programs = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";
  const std::string app = Utf16ToUtf8(kNew);
  struct Case {
    const char* what;
    std::u16string place;                     // becomes a link to target when the cancel comes
    std::u16string target;                    // outside what the run made
    std::vector<std::u16string> targetFiles;  // what the target holds, below it
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"the run's own folder",
       kNew + u"Data\\Maps",
       u"C:\\Outside\\Maps\\",
       {u"world.map"},
       {app + "Data\\Maps\\world.map (reached through a link)"}},
      {"a middle level of a folder's name",
       kNew + u"Data",
       u"C:\\Outside\\Data\\",
       {u"Maps\\world.map"},
       {app + "Data\\Maps\\world.map (reached through a link)",
        app + "Data\\Maps\\ (reached through a link)"}},
      {"the installation folder itself",
       kNew,
       u"C:\\Outside\\Product\\",
       {u"app.exe", u"Data\\Maps\\world.map", u"Docs\\readme.txt", u"empty.txt", u"Docs.lnk"},
       {app + "Docs.lnk (reached through a link)", app + "empty.txt (reached through a link)",
        app + "Docs\\readme.txt (reached through a link)",
        app + "Data\\Maps\\world.map (reached through a link)", app + "app.exe (reached through a link)",
        app + "Docs\\ (reached through a link)", app + "Data\\Maps\\ (reached through a link)"}},
      {"a level the run made above the installation folder",
       u"C:\\New Place",
       u"C:\\Outside\\New Place\\",
       {u"Product\\app.exe", u"Product\\Docs\\readme.txt"},
       {app + "Docs.lnk (reached through a link)", app + "empty.txt (reached through a link)",
        app + "Docs\\readme.txt (reached through a link)",
        app + "Data\\Maps\\world.map (reached through a link)", app + "app.exe (reached through a link)",
        app + "Docs\\ (reached through a link)", app + "Data\\Maps\\ (reached through a link)"}},
      {"a folder below the Start menu's",
       programs + u"Txn Co",
       u"C:\\Outside\\Txn Co\\",
       {u"Txn App\\App.lnk"},
       {Utf16ToUtf8(programs) + "Txn Co\\Txn App\\App.lnk (reached through a link)",
        Utf16ToUtf8(programs) + "Txn Co\\Txn App\\ (reached through a link)"}},
      {"a file that is itself a link", kNew + u"app.exe", u"C:\\Outside\\app.exe", {u""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform os;
    Prepare(os, kStarts[0]);
    for (const std::u16string& f : c.targetFiles) os.AddFile(c.target + f, {7});
    const auto outside = [&] {
      const std::string snapshot = os.Snapshot();
      const std::size_t from = snapshot.find("C:\\Outside\\");
      return snapshot.substr(from, snapshot.find("C:\\P", from) - from);
    };
    const std::string before = outside();
    ASSERT_NE(before.find("1 bytes"), std::string::npos) << before;  // the target holds files
    const std::string machineBefore = os.Snapshot();

    Watcher watcher(os, u"", [&] {
      if (c.target.back() == u'\\') {
        os.AddFolderLink(c.place, c.target);
      } else {
        os.AddFileLink(c.place, c.target);
      }
    });
    ASSERT_EQ(Install(os, MakeInput(Package(), kNew), watcher), InstallResult::Canceled);
    std::vector<std::string> kept;
    for (const UndoneItem& u : watcher.undone) {
      if (u.outcome.kept == Kept::WasThere) continue;  // the user's key, as always
      if (!u.outcome.Removed()) kept.push_back(Utf16ToUtf8(u.item.path) + " (" + KeptText(u.outcome) + ")");
    }
    EXPECT_EQ(kept, c.kept);
    // Each step that stays is reported, the levels of a folder's name among them.
    EXPECT_EQ(watcher.rollbackFailures.empty(), c.kept.empty());
    for (const std::string& failure : watcher.rollbackFailures) {
      EXPECT_NE(failure.find(" is reached through a link and stays"), std::string::npos) << failure;
    }
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(os.GetAttributes(c.place), platform::kInvalidFileAttributes) << "the link itself is removed";
    if (c.kept.empty()) {
      EXPECT_EQ(os.Snapshot(), machineBefore);
    }
  }
}

TEST(Transaction, AFileInUseCannotBeReplacedAndTheRunFailsBack) {
  MemoryPlatform os;
  Prepare(os, kStarts[1]);
  os.SetLocked(kNew + u"Data\\Maps\\world.map", true);
  const std::string before = os.Snapshot();
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(Package(), kNew), recorder), InstallResult::Failed);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_NE(recorder.failures[0].find("world.map"), std::string::npos);
  EXPECT_EQ(os.Snapshot(), before);
}

}  // namespace
}  // namespace instkit::engine::testing
