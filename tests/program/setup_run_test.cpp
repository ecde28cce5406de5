// The setup's run over the in-memory machine: the lines it writes to the log and the exit
// code, for a completed run, a cancel and a failure.

#include "program/setup_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/package_validator.h"
#include "platform/memory/memory_platform.h"
#include "program/exit_codes.h"
#include "test_package.h"

namespace instkit {
namespace {

using engine::testing::Build;
using engine::testing::BuiltPackage;
using engine::testing::MakeInput;
using engine::testing::PackageSpec;
using engine::testing::Recorder;
using platform::Call;
using platform::MemoryPlatform;

class Lines : public LogSink {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// One item of each kind the log names by path: a folder, a file, a key and a value.
BuiltPackage SmallPackage() {
  PackageSpec spec;
  spec.header.title = u"Run";
  spec.body.folders = {{u"Docs", 2}};
  spec.body.files = {{u"a.txt", 3, 0}};
  spec.contents = {{'h', 'i'}};
  spec.body.keys = {{u"Software\\Run Co", 2, 1}};
  spec.body.values = {{u"Name", 5, 6, u"x", 0}};
  return Build(spec);
}

const std::vector<std::string> kCreated = {
    "created folder C:\\App\\Docs\\",
    "created file C:\\App\\Docs\\a.txt (2 bytes)",
    "created key HKEY_CURRENT_USER\\Software\\Run Co",
    "created value HKEY_CURRENT_USER\\Software\\Run Co\\Name (REG_SZ)",
};

struct Outcome {
  SetupExit code;
  std::vector<std::string> lines;
  Recorder observer;
};

Outcome RunOver(MemoryPlatform& os, int cancelAfter = 0) {
  const BuiltPackage built = SmallPackage();
  Outcome outcome{SetupExit::Failed, {}, Recorder(cancelAfter)};
  Lines log;
  const ErrorText errorText = [](std::uint32_t error) { return "system text " + std::to_string(error); };
  outcome.code = RunSetup(os, MakeInput(built, u"C:\\App\\"), outcome.observer, &log, errorText);
  outcome.lines = log.lines;
  return outcome;
}

TEST(SetupRun, ACompletedRunLogsWhereItInstalledAndEachItemMade) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const Outcome run = RunOver(os);
  EXPECT_EQ(run.code, SetupExit::Installed);
  std::vector<std::string> expected = {"folder C:\\App\\", "language en"};
  expected.insert(expected.end(), kCreated.begin(), kCreated.end());
  EXPECT_EQ(run.lines, expected);
  EXPECT_FALSE(run.observer.steps.empty());  // the caller's observer still sees the run
  EXPECT_TRUE(os.KeyExists(platform::kHkeyCurrentUser, u"Software\\Run Co"));
}

TEST(SetupRun, ACancelLogsWhatBecameOfEachItemLastMadeFirst) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const Outcome run = RunOver(os, 3);
  EXPECT_EQ(run.code, SetupExit::Canceled);
  const std::vector<std::string> expected = {
      "folder C:\\App\\",
      "language en",
      kCreated[0],
      kCreated[1],
      kCreated[2],
      "cancelled",
      "removed key HKEY_CURRENT_USER\\Software\\Run Co",
      "removed file C:\\App\\Docs\\a.txt (2 bytes)",
      "removed folder C:\\App\\Docs\\",
  };
  EXPECT_EQ(run.lines, expected);
}

// What the rollback keeps is logged as kept, with why: a file the run replaced comes back.
TEST(SetupRun, ACancelOverAnEarlierFileLogsItAsRestored) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  os.AddFile(u"C:\\App\\Docs\\a.txt", {'o', 'l', 'd'});
  const Outcome run = RunOver(os, 3);
  EXPECT_EQ(run.code, SetupExit::Canceled);
  const auto cancelled = std::find(run.lines.begin(), run.lines.end(), "cancelled");
  ASSERT_NE(cancelled, run.lines.end());
  EXPECT_NE(std::find(cancelled, run.lines.end(),
                      "kept file C:\\App\\Docs\\a.txt (2 bytes) (was there before, restored)"),
            run.lines.end());
  EXPECT_EQ(os.FileContents(u"C:\\App\\Docs\\a.txt"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(SetupRun, AFailureLogsTheSystemsTextAndTheRollback) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  os.FailCall(Call::CreateKey, 1, platform::kErrorAccessDenied);
  const Outcome run = RunOver(os);
  EXPECT_EQ(run.code, SetupExit::Failed);
  ASSERT_EQ(run.lines.size(), 2u + 2u + 1u + 2u);
  const std::string& failed = run.lines[4];
  EXPECT_EQ(failed.rfind("failed: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("(error 5): system text 5"), std::string::npos) << failed;
  EXPECT_EQ(run.lines[5], "removed file C:\\App\\Docs\\a.txt (2 bytes)");
  EXPECT_EQ(run.lines[6], "removed folder C:\\App\\Docs\\");
}

// A machine-wide run into a new folder outside Program Files says which level it made
// protected, right after where and in which language; a failure to make it names the
// folder and the system's text.
TEST(SetupRun, AProtectedFolderIsLoggedAndItsFailureNamesIt) {
  const BuiltPackage built = SmallPackage();
  const ErrorText errorText = [](std::uint32_t error) { return "system text " + std::to_string(error); };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    MemoryPlatform os;
    os.SeedStandardMachine();
    if (fails) os.FailCall(Call::CreateProtectedFolder, 1, platform::kErrorAccessDenied);
    engine::InstallInput input = MakeInput(built, u"C:\\App\\");
    input.protectInstallFolder = true;
    Recorder observer;
    Lines log;
    const SetupExit code = RunSetup(os, input, observer, &log, errorText);
    ASSERT_GE(log.lines.size(), 3u);
    if (fails) {
      EXPECT_EQ(code, SetupExit::Failed);
      EXPECT_EQ(log.lines[2],
                "failed: the installation folder \"C:\\App\\\" cannot be created with the protection of "
                "Program Files (error 5): system text 5");
    } else {
      EXPECT_EQ(code, SetupExit::Installed);
      EXPECT_EQ(log.lines[2],
                "protected folder C:\\App\\ (Administrators and SYSTEM full control, Users read and execute, "
                "inherited below: as Program Files)");
      EXPECT_EQ(log.lines[3], kCreated[0]);
    }
  }
}

// A run over an earlier a.txt whose old copy cannot be deleted at the commit (a running
// program holds it): its deletion is scheduled, the log names the file and the copy that
// waits, and the run ends "restart needed". A copy whose deletion cannot even be scheduled
// waits for nothing, so the run is plainly installed (the engine reports it as a failed
// step instead).
TEST(SetupRun, AnEarlierCopyLeftForTheRestartIsLoggedAndEndsRestartNeeded) {
  struct Case {
    const char* name;
    bool inUse;
    bool scheduleFails;
    SetupExit code;
  };
  const std::string waits =
      "waits for restart: file C:\\App\\Docs\\a.txt (the earlier copy, in use, is "
      "C:\\App\\Docs\\~instkit0.tmp, deleted at the next start)";
  for (const Case c : {Case{"deleted at once", false, false, SetupExit::Installed},
                       Case{"in use", true, false, SetupExit::RestartNeeded},
                       Case{"cannot be scheduled", true, true, SetupExit::Installed}}) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    os.SeedStandardMachine();
    os.AddFile(u"C:\\App\\Docs\\a.txt", {'o', 'l', 'd'});
    // The run deletes no file before its commit: the first deletion is the old copy's.
    if (c.inUse) os.FailCall(Call::RemoveFile, 1);
    if (c.scheduleFails) os.FailCall(Call::DeleteAtReboot, 1);
    const Outcome run = RunOver(os);
    EXPECT_EQ(run.code, c.code);
    const bool waiting = c.code == SetupExit::RestartNeeded;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), waits), waiting ? 1 : 0);
    if (waiting) {
      EXPECT_EQ(run.lines.back(), waits);  // after every item made
    }
    EXPECT_EQ(os.RebootDeletions(), waiting ? std::vector<std::u16string>{u"C:\\App\\Docs\\~instkit0.tmp"}
                                            : std::vector<std::u16string>{});
    EXPECT_EQ(os.FileContents(u"C:\\App\\Docs\\a.txt"), (std::vector<std::uint8_t>{'h', 'i'}));
  }
  EXPECT_EQ(ResultText(SetupExit::RestartNeeded), "3010 installed, restart needed");
  EXPECT_EQ(ProcessCode(SetupExit::RestartNeeded), 3010);
}

TEST(SetupRun, WithoutALogTheRunStillInstalls) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const BuiltPackage built = SmallPackage();
  Recorder observer;
  EXPECT_EQ(RunSetup(os, MakeInput(built, u"C:\\App\\"), observer, nullptr), SetupExit::Installed);
  EXPECT_TRUE(os.FolderExists(u"C:\\App\\Docs\\"));
}

// A product in two versions: version 1 also has old.txt.
BuiltPackage Product(const std::u16string& version) {
  PackageSpec spec;
  spec.header.title = u"Run";
  const bool first = version == u"1.0";
  spec.body.files = {{u"a.txt", 2, 0}, {u"uninstall.exe", 2, 0}};
  spec.contents = {{'a'}, {'u'}};
  if (first) {
    spec.body.files.push_back({u"old.txt", 2, 0});
    spec.contents.push_back({'o'});
  }
  spec.body.keys = {{std::u16string(engine::kProductsKey), 2, 0}, {u"Run.Product", 5, 1}};
  spec.body.values = {{u"DisplayVersion", 6, 6, version, 0},
                      {u"InstallLocation", 6, 3, u"", 0},
                      {u"UninstallString", 6, 7, u"\"", 0, u"uninstall.exe\""}};
  spec.body.logFolder = 2;
  return Build(spec);
}

struct UpgradeRun {
  SetupExit code;
  std::vector<std::string> lines;
};

UpgradeRun RunProduct(MemoryPlatform& os, const BuiltPackage& built, bool allowDowngrade) {
  const SetupUpgrade upgrade =
      FindUpgrade(os, package::ValidateCompressedPackage(built.compressed).body, allowDowngrade);
  Lines log;
  Recorder observer;
  engine::InstallInput input = MakeInput(built, u"C:\\App\\");
  const SetupExit code = RunSetup(os, input, upgrade, observer, &log);
  return {code, log.lines};
}

// The lines between "language" and the items made, and the last lines of the run.
TEST(SetupRun, AnUpgradeLogsWhatItFoundAndWhatItRemovedAndADowngradeIsRefusedUnlessAllowed) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const BuiltPackage v1 = Product(u"1.0");
  const BuiltPackage v2 = Product(u"2.0");
  const UpgradeRun first = RunProduct(os, v1, false);
  EXPECT_EQ(first.code, SetupExit::Installed);
  EXPECT_EQ(first.lines.at(0), "folder C:\\App\\");  // nothing found: an ordinary run

  const UpgradeRun update = RunProduct(os, v2, false);
  EXPECT_EQ(update.code, SetupExit::Installed);
  ASSERT_GE(update.lines.size(), 3u);
  EXPECT_EQ(update.lines[0], "found version 1.0 in C:\\App\\");
  EXPECT_EQ(update.lines[1], "updating from version 1.0 to 2.0");
  EXPECT_EQ(update.lines.back(), "removed earlier file C:\\App\\old.txt");
  EXPECT_FALSE(os.FileExists(u"C:\\App\\old.txt"));

  const std::string upgraded = os.Snapshot();
  const UpgradeRun refused = RunProduct(os, v1, false);
  EXPECT_EQ(refused.code, SetupExit::NewerInstalled);
  EXPECT_EQ(refused.lines,
            (std::vector<std::string>{"found version 2.0 in C:\\App\\",
                                      "refused: version 2.0 is installed, newer than this setup's 1.0"}));
  EXPECT_EQ(os.Snapshot(), upgraded);

  const UpgradeRun back = RunProduct(os, v1, true);
  EXPECT_EQ(back.code, SetupExit::Installed);
  EXPECT_EQ(back.lines.at(1), "going back from version 2.0 to 1.0");
  EXPECT_TRUE(os.FileExists(u"C:\\App\\old.txt"));

  const UpgradeRun repair = RunProduct(os, v1, false);
  EXPECT_EQ(repair.lines.at(1), "repairing version 1.0");

  ASSERT_TRUE(os.RemoveFile(u"C:\\App\\Uninstall.udf"));
  const UpgradeRun blind = RunProduct(os, v2, false);
  EXPECT_EQ(blind.code, SetupExit::Installed);
  EXPECT_EQ(
      blind.lines.at(2),
      "the installed log cannot be used: the installed log cannot be read (error 2); what it lists stays");
  EXPECT_TRUE(os.FileExists(u"C:\\App\\old.txt"));  // nothing names it any more
}

TEST(ExitCodes, ResultLinesCarryTheirNumber) {
  EXPECT_EQ(ResultText(SetupExit::Installed), "0 installed");
  EXPECT_EQ(ResultText(SetupExit::Canceled), "2 cancelled");
  EXPECT_EQ(ResultText(SetupExit::NoSpace), "5 not enough free space");
  EXPECT_EQ(ResultText(SetupExit::NewerInstalled), "6 newer version installed");
  EXPECT_EQ(ResultText(UninstallExit::Removed), "0 removed");
  EXPECT_EQ(ResultText(UninstallExit::Partly), "1 partly removed");
  EXPECT_EQ(ResultText(UninstallExit::NoLog), "4 no usable uninstall log");
  EXPECT_EQ(ResultText(static_cast<SetupExit>(9)), "9");
  // What `instkit list --json` tells a deployment tool is the same numbering.
  for (std::size_t i = 0; i < kSetupExitTexts.size(); ++i) {
    EXPECT_EQ(kSetupExitTexts[i].code, static_cast<int>(i));
    EXPECT_EQ(ResultText(static_cast<SetupExit>(i)).substr(0, 2), std::to_string(i) + " ");
  }
}

}  // namespace
}  // namespace instkit
