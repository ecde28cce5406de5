// Programs holding the files a run replaces or removes, over the in-memory machine: which
// files are asked about, what the Restart Manager finds, the choice (the boxes' answer or
// /CLOSEAPPS) closing them or leaving them running, the restart at the end, a program
// that refuses to close, and a system without the Restart Manager.

#include "program/files_in_use.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "package/package_validator.h"
#include "platform/memory/memory_platform.h"
#include "program/setup_run.h"
#include "test_package.h"

namespace instkit {
namespace {

using engine::testing::Build;
using engine::testing::BuiltPackage;
using engine::testing::MakeInput;
using engine::testing::PackageSpec;
using engine::testing::Recorder;
using platform::Call;
using platform::FileHolder;
using platform::MemoryPlatform;

class Lines : public LogSink {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// A product in two versions: version 1 also has old.txt, in a folder of its own.
BuiltPackage Product(const std::u16string& version) {
  PackageSpec spec;
  spec.header.title = u"Run";
  spec.body.folders = {{u"Bin", 2}};
  spec.body.files = {{u"app.exe", 3, 0}, {u"uninstall.exe", 2, 0}};
  spec.contents = {{'a', version[0]}, {'u'}};
  if (version == u"1.0") {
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

package::PackageBody BodyOf(const BuiltPackage& built) {
  return package::ValidateCompressedPackage(built.compressed).body;
}

void Install(MemoryPlatform& os, const BuiltPackage& built) {
  Recorder observer;
  engine::InstallInput input = MakeInput(built, u"C:\\App\\");
  ASSERT_EQ(RunSetup(os, input, FindUpgrade(os, BodyOf(built), false), observer, nullptr), SetupExit::Installed);
}

// The question's stand-in: records what it was shown and answers as told.
struct Answer {
  bool close = false;
  int asked = 0;
  std::vector<FileHolder> shown;
  CloseQuestion Question() {
    return [this](const std::vector<FileHolder>& holders) {
      ++asked;
      shown = holders;
      return close;
    };
  }
};

TEST(FilesInUse, TheSetupAsksAboutItsFilesThereAndTheEarlierLogsAndTheUninstallerAboutItsLogs) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const BuiltPackage one = Product(u"1.0");
  const BuiltPackage two = Product(u"2.0");
  // Nothing installed: only what lies in the package's places already counts.
  EXPECT_EQ(FilesTheSetupReplaces(os, BodyOf(two), u"C:\\App\\", nullptr), std::vector<std::u16string>{});
  os.AddFile(u"C:\\App\\Bin\\app.exe");
  os.AddFolder(u"C:\\App\\uninstall.exe");  // a folder in a file's place is no file in use
  EXPECT_EQ(FilesTheSetupReplaces(os, BodyOf(two), u"C:\\App\\", nullptr),
            std::vector<std::u16string>{u"C:\\App\\Bin\\app.exe"});
  os.RemoveFolder(u"C:\\App\\uninstall.exe");

  Install(os, one);
  const SetupUpgrade upgrade = FindUpgrade(os, BodyOf(two), false);
  ASSERT_TRUE(upgrade.installed && upgrade.installed->log);
  // Over version 1: version 2's files, then what version 1's log lists besides (old.txt),
  // each once.
  EXPECT_EQ(FilesTheSetupReplaces(os, BodyOf(two), u"C:\\App\\", &*upgrade.installed),
            (std::vector<std::u16string>{u"C:\\App\\Bin\\app.exe", u"C:\\App\\uninstall.exe", u"C:\\App\\old.txt"}));
  // Into another folder: nothing of version 2 is there yet, all of version 1 goes.
  EXPECT_EQ(FilesTheSetupReplaces(os, BodyOf(two), u"D:\\Else\\", &*upgrade.installed),
            (std::vector<std::u16string>{u"C:\\App\\Bin\\app.exe", u"C:\\App\\uninstall.exe", u"C:\\App\\old.txt"}));
  // The uninstaller: its log's files but its own running program, in any case; a file
  // already gone is not asked about.
  os.RemoveFile(u"C:\\App\\old.txt");
  EXPECT_EQ(FilesTheLogLists(os, *upgrade.installed->log, u"c:\\app\\UNINSTALL.EXE"),
            std::vector<std::u16string>{u"C:\\App\\Bin\\app.exe"});
}

// The main paths: nobody holds a file; holders found and closed, then restarted (or not,
// when one did not ask to be); holders left running, as a silent run without /CLOSEAPPS
// or a "No" leaves them.
TEST(FilesInUse, HoldersAreFoundAndClosedAndRestartedOrLeftRunningAsTheAnswerSays) {
  const std::vector<std::u16string> files = {u"C:\\App\\app.exe", u"C:\\App\\core.dll", u"C:\\App\\free.txt"};
  struct Case {
    const char* name;
    bool holders;
    bool close;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"nobody holds a file", false, true, {"files in use: none of 3 files is held by a program"}},
      {"closed and restarted",
       true,
       true,
       {"files in use: \"Demo Viewer\" (process 1000) holds some of 3 files",
        "files in use: \"Helper\" (process 1001) holds some of 3 files", "closed \"Demo Viewer\" (process 1000)",
        "closed \"Helper\" (process 1001)", "restarted \"Demo Viewer\" (process 1000)",
        "not restarted: \"Helper\" (process 1001) did not ask to be (start it again yourself)"}},
      {"left running",
       true,
       false,
       {"files in use: \"Demo Viewer\" (process 1000) holds some of 3 files",
        "files in use: \"Helper\" (process 1001) holds some of 3 files", "left running: \"Demo Viewer\" (process 1000)",
        "left running: \"Helper\" (process 1001)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    for (const auto& file : files) os.AddFile(file, {'1'});
    os.AddFile(u"C:\\Other\\other.exe");
    std::uint32_t viewer = 0, helper = 0, other = 0;
    if (c.holders) {
      viewer = os.AddFileHolder(u"Demo Viewer", {u"C:\\App\\app.exe", u"C:\\App\\core.dll"}, {.restartable = true});
      helper = os.AddFileHolder(u"Helper", {u"C:\\App\\core.dll"});
      other = os.AddFileHolder(u"Other", {u"C:\\Other\\other.exe"}, {.restartable = true});
    }
    Answer answer{c.close};
    Lines log;
    FilesInUse found = FilesInUse::Settle(os, files, answer.Question(), &log);
    EXPECT_TRUE(found.Available());
    EXPECT_EQ(answer.asked, c.holders ? 1 : 0) << "asked only when a program holds a file";
    EXPECT_EQ(found.Holders(), answer.shown);
    EXPECT_EQ(found.Holders().size(), c.holders ? 2u : 0u);
    if (c.holders) {
      EXPECT_NE(viewer, helper);
      EXPECT_EQ(os.HolderRunning(viewer), !c.close);
      EXPECT_EQ(os.HolderRunning(helper), !c.close);
      EXPECT_TRUE(os.HolderRunning(other)) << "it holds none of the run's files";
      // Closed, the files are free for the run: it replaces them.
      EXPECT_EQ(os.RemoveFile(u"C:\\App\\core.dll"), c.close);
      if (c.close) os.AddFile(u"C:\\App\\core.dll", {'2'});
    }
    found.RestartClosed(&log);
    EXPECT_EQ(log.lines, c.lines);
    if (c.holders) {
      EXPECT_TRUE(os.HolderRunning(viewer));
      EXPECT_EQ(os.HolderRestarts(viewer), c.close ? 1 : 0);
      EXPECT_EQ(os.HolderRunning(helper), !c.close) << "it did not ask to be restarted";
      EXPECT_EQ(os.HolderRestarts(other), 0);
    }
    EXPECT_EQ(os.CallCount(Call::RestartClosed), c.close && c.holders ? 1u : 0u);
  }
}

// What can go wrong: a program that refuses to close (it stays, is said so, and is not
// restarted), a system without the Restart Manager and a Restart Manager that fails
// (the run goes on, nothing is asked, the log says why), a restart that fails.
TEST(FilesInUse, ARefusalAMissingOrFailingRestartManagerAndAFailedRestartLetTheRunGoOn) {
  const std::vector<std::u16string> files = {u"C:\\App\\app.exe"};
  struct Case {
    const char* name;
    void (*arrange)(MemoryPlatform&);
    bool available;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"one refuses",
       [](MemoryPlatform& os) { os.AddFileHolder(u"Stubborn", {u"C:\\App\\app.exe"}, {.refusesToClose = true}); },
       true,
       {"files in use: \"Demo Viewer\" (process 1000) holds some of 1 file",
        "files in use: \"Stubborn\" (process 1001) holds some of 1 file", "closed \"Demo Viewer\" (process 1000)",
        "not closed: \"Stubborn\" (process 1001) is still running", "restarted \"Demo Viewer\" (process 1000)"}},
      {"not available",
       [](MemoryPlatform& os) { os.SetRestartManagerUnavailable(true); },
       false,
       {"files in use not looked for: the Restart Manager is not available (error 126)"}},
      {"the list fails",
       [](MemoryPlatform& os) { os.FailCall(Call::ListHolders, 1, 5); },
       false,
       {"files in use not looked for: the Restart Manager failed (RmGetList, error 5)"}},
      {"the registration fails",
       [](MemoryPlatform& os) { os.FailCall(Call::RegisterFiles, 1, 87); },
       false,
       {"files in use not looked for: the Restart Manager failed (RmRegisterResources, error 87)"}},
      {"the close fails and the list after it too",
       [](MemoryPlatform& os) {
         os.FailCall(Call::CloseHolders, 1, 5);
         os.FailCall(Call::ListHolders, 2, 5);
       },
       true,
       {"files in use: \"Demo Viewer\" (process 1000) holds some of 1 file",
        "not closed: \"Demo Viewer\" (process 1000) is still running"}},
      {"the restart fails",
       [](MemoryPlatform& os) { os.FailCall(Call::RestartClosed, 1, 1314); },
       true,
       {"files in use: \"Demo Viewer\" (process 1000) holds some of 1 file", "closed \"Demo Viewer\" (process 1000)",
        "not restarted: \"Demo Viewer\" (process 1000) (error 1314)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    os.AddFile(files[0]);
    const auto viewer = os.AddFileHolder(u"Demo Viewer", {files[0]}, {.restartable = true});
    c.arrange(os);
    Answer answer{true};
    Lines log;
    FilesInUse found = FilesInUse::Settle(os, files, answer.Question(), &log);
    EXPECT_EQ(found.Available(), c.available);
    EXPECT_EQ(answer.asked, c.available ? 1 : 0);
    found.RestartClosed(&log);
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_TRUE(os.HolderRunning(viewer) || c.name == std::string("the restart fails"));
  }
}

// The whole setup over the memory machine, as the silent setup runs it with /CLOSEAPPS
// (the question answers yes): the program holding version 1's app.exe is closed before
// the run, version 2 replaces the file without waiting for a restart, and the program is
// started again afterwards.
TEST(FilesInUse, AnUpgradeWithCloseAppsReplacesAHeldFileAndRestartsItsProgram) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  Install(os, Product(u"1.0"));
  const auto viewer = os.AddFileHolder(u"Demo Viewer", {u"C:\\App\\Bin\\app.exe"}, {.restartable = true});
  const BuiltPackage two = Product(u"2.0");
  const SetupUpgrade upgrade = FindUpgrade(os, BodyOf(two), false);
  Lines log;
  FilesInUse found = FilesInUse::Settle(
      os, FilesTheSetupReplaces(os, BodyOf(two), u"C:\\App\\", upgrade.installed ? &*upgrade.installed : nullptr),
      [](const std::vector<FileHolder>&) { return true; }, &log);
  Recorder observer;
  engine::InstallInput input = MakeInput(two, u"C:\\App\\");
  EXPECT_EQ(RunSetup(os, input, upgrade, observer, &log), SetupExit::Installed);
  found.RestartClosed(&log);
  EXPECT_EQ(os.FileContents(u"C:\\App\\Bin\\app.exe"), (std::vector<std::uint8_t>{'a', '2'}));
  EXPECT_TRUE(os.RebootDeletions().empty());
  EXPECT_TRUE(os.HolderRunning(viewer));
  EXPECT_EQ(os.HolderRestarts(viewer), 1);
  EXPECT_EQ(log.lines.front(), "files in use: \"Demo Viewer\" (process 1000) holds some of 3 files");
  EXPECT_EQ(log.lines[1], "closed \"Demo Viewer\" (process 1000)");
  EXPECT_EQ(log.lines.back(), "restarted \"Demo Viewer\" (process 1000)");
}

// The boxes' question in both languages: each program's name once (two processes of one
// program are one name), a nameless one by its process, at most ten then how many more.
TEST(FilesInUse, TheQuestionListsEachProgramOnceInBothLanguages) {
  const std::vector<FileHolder> holders = {
      {10, u"Demo Viewer", false, false, true, true},
      {11, u"demo viewer", false, false, true, true},
      {12, u"", false, false, false, true},
  };
  EXPECT_EQ(CloseProgramsQuestion(1, InUseAsker::Setup, holders),
            u"The following programs are using files that the setup must replace:\n\n"
            u"    Demo Viewer\n    process 12\n\n"
            u"Close them now? Those that allow it will be started again when the installation ends.\n\n"
            u"If you choose No, they keep running with the earlier files, and you may need to restart the "
            u"computer at the end.");
  EXPECT_EQ(CloseProgramsQuestion(0, InUseAsker::Uninstaller, holders, u"Демо"),
            u"Следующие программы используют файлы программы «Демо», которые нужно удалить:\n\n"
            u"    Demo Viewer\n    процесс 12\n\n"
            u"Закрыть их сейчас? Те из них, что это допускают, будут снова запущены по окончании удаления.\n\n"
            u"Если выбрать «Нет», используемые файлы будут удалены при перезагрузке компьютера.");
  std::vector<FileHolder> many;
  for (std::uint32_t i = 0; i < 13; ++i)
    many.push_back({i, u"P" + Utf8ToUtf16(std::to_string(i)), false, false, false, true});
  const std::u16string en = CloseProgramsQuestion(1, InUseAsker::Uninstaller, many, u"Demo");
  EXPECT_NE(en.find(u"    P9\n    and 3 more\n\n"), std::u16string::npos);
  EXPECT_EQ(en.find(u"P10"), std::u16string::npos);
  EXPECT_NE(CloseProgramsQuestion(0, InUseAsker::Setup, many).find(u"    P9\n    и ещё 3\n\n"),
            std::u16string::npos);
}

}  // namespace
}  // namespace instkit
