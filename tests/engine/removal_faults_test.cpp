// Removing an installation with a fault at any platform call, over the in-memory
// machine: UndoInstall of the saved log, and the uninstaller's removal. One run per call
// of a clean removal, with that call failing. A fault may leave an item (a file in use
// stays), but it never touches what the log does not list, never leaves a handle open,
// and what it leaves a second removal takes: the machine ends as it was before the
// installation. The uninstaller says "removed" only when nothing stayed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/undo.h"
#include "fault_points.h"
#include "platform/memory/memory_platform.h"
#include "test_package.h"
#include "uninstaller/logic/uninstall_run.h"

namespace instkit::engine::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;
using instkit::UninstallExit;

const std::u16string kFolder = u"C:\\Programs\\Product\\";
const std::u16string kLogFile = kFolder + u"Uninstall.udf";

const BuiltPackage& Package() {
  static const BuiltPackage built = Build(EveryKindOfItem());
  return built;
}

// A machine with the user's own things beside the product's places, and the
// product installed. `before` receives the machine as it was before the installation.
std::vector<std::uint8_t> InstallOn(MemoryPlatform& os, std::string& before) {
  os.SeedStandardMachine();
  os.AddTextValue(kHkeyCurrentUser, u"Software\\Shared Txn", u"Mine", u"user's own");
  os.AddFile(u"C:\\Programs\\other.txt", {1, 2, 3});
  before = os.Snapshot();
  Recorder recorder;
  EXPECT_EQ(Install(os, MakeInput(Package(), kFolder), recorder), InstallResult::Done);
  return *os.FileContents(kLogFile);
}

// True when the two snapshots differ only in lines of folders (they end with '\').
bool OnlyFoldersDiffer(const std::string& a, const std::string& b) {
  const auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t end = s.find('\n', at);
      const std::string line = s.substr(at, end - at);
      if (line.empty() || line.back() != '\\') out.push_back(line);
      at = end == std::string::npos ? s.size() : end + 1;
    }
    return out;
  };
  return lines(a) == lines(b);
}

struct Removal {
  const char* name;
  // Runs one removal; true when it reports that everything is gone.
  bool (*run)(MemoryPlatform& os, const std::vector<std::uint8_t>& log);
};

bool Undo(MemoryPlatform& os, const std::vector<std::uint8_t>& log) {
  return UndoInstall(os, ReadUninstallLog(log), kLogFile).Finished();
}

bool Uninstall(MemoryPlatform& os, const std::vector<std::uint8_t>& log) {
  const auto checked = uninstaller::ReadCheckedLog(log, kFolder);
  EXPECT_TRUE(checked.ok());
  if (!checked) return false;
  return uninstaller::RemoveInstallation(os, *checked, kLogFile, nullptr).code == UninstallExit::Removed;
}

TEST(RemovalFaults, AFaultAtAnyCallLeavesOnlyWhatASecondRemovalTakes) {
  for (const Removal removal : {Removal{"UndoInstall", Undo}, Removal{"uninstaller", Uninstall}}) {
    MemoryPlatform reference;
    std::string before;
    const std::vector<std::uint8_t> log = InstallOn(reference, before);
    reference.EnableCallLog(true);
    reference.ClearCallLog();
    ASSERT_TRUE(removal.run(reference, log)) << removal.name;
    ASSERT_EQ(reference.Snapshot(), before) << removal.name;
    const auto calls = FaultPoints(reference.CallLog());
    ASSERT_GT(calls.size(), 40u);
    int leftSomething = 0;
    for (std::size_t n = 0; n < calls.size(); ++n) {
      const auto [call, nth] = calls[n];
      if (call == Call::Today) continue;  // cannot fail
      SCOPED_TRACE(std::string(removal.name) + ", fault at call " + std::to_string(n + 1) + " (" +
                   platform::CallName(call) + " #" + std::to_string(nth) + ")");
      MemoryPlatform os;
      const std::vector<std::uint8_t> saved = InstallOn(os, before);
      os.FailCall(call, nth);
      const bool allGone = removal.run(os, saved);
      EXPECT_EQ(os.OpenKeyCount(), call == Call::CloseKey ? 1u : 0u);  // a failed close keeps its handle
      EXPECT_EQ(os.OpenWriterCount(), 0u);
      const std::string after = os.Snapshot();
      if (after != before) {
        ++leftSomething;
        // The undo's own answer is about the log (complete or not); the uninstaller
        // tells from the undo's report what stayed and must not call a partial removal
        // complete, unless
        // only folders stayed (it cannot tell an empty folder from one holding the
        // user's files, which stays by design).
        if (removal.run == Uninstall && allGone) {
          EXPECT_TRUE(OnlyFoldersDiffer(before, after)) << after;
        }
      }
      os.ClearFaults();
      EXPECT_TRUE(removal.run(os, saved));
      EXPECT_EQ(os.Snapshot(), before);
    }
    EXPECT_GT(leftSomething, 0) << removal.name;  // the faults did reach the removal
  }
}

}  // namespace
}  // namespace instkit::engine::testing
