// A machine-wide installation into a new folder outside Program Files: the highest level
// it creates is made with Program Files' protection, and only that one; an existing
// folder, a folder in Program Files and a package that turns it off get nothing.

#include "engine/folder_protection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/install.h"
#include "platform/memory/memory_platform.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::Call;
using platform::KnownFolder;
using platform::MemoryPlatform;

// A file in the installation folder, one in a folder below it, and the log beside them.
BuiltPackage Product() {
  PackageSpec spec;
  spec.header.title = u"Acme";
  spec.body.folders = {{u"bin", 2}};
  spec.body.files = {{u"readme.txt", 2, 0}, {u"acme.exe", 3, 0}};
  spec.contents = {Bytes(10, 1), Bytes(20, 2)};
  spec.body.logFolder = 2;
  return Build(spec);
}

struct Outcome {
  InstallResult result;
  Recorder observer;
};

Outcome InstallInto(MemoryPlatform& os, const BuiltPackage& built, const std::u16string& folder, bool protect,
                    int cancelAfter = 0) {
  Outcome run{InstallResult::Failed, Recorder(cancelAfter)};
  InstallInput input = MakeInput(built, folder);
  input.protectInstallFolder = protect;
  run.result = Install(os, input, run.observer);
  return run;
}

// Which level gets the descriptor, for each place the folder can be.
TEST(FolderProtection, OnlyTheHighestNewLevelOutsideProgramFilesIsProtected) {
  const std::u16string kProtection = kProgramFilesProtection;
  struct Case {
    const char* what;
    std::vector<std::u16string> existing;  // folders there before the run
    std::u16string folder;                 // the installation folder
    bool protect;                          // machine-wide and the manifest allows it
    std::optional<std::u16string> top;     // the level made protected, if any
  };
  const std::vector<Case> cases = {
      {"two new levels", {}, u"C:\\Tools\\Acme\\", true, u"C:\\Tools\\"},
      {"one new level below an existing one",
       {u"C:\\Tools"},
       u"C:\\Tools\\Acme\\",
       true,
       u"C:\\Tools\\Acme\\"},
      {"an existing folder", {u"C:\\Tools\\Acme"}, u"C:\\Tools\\Acme\\", true, std::nullopt},
      {"the 64-bit Program Files", {u"C:\\Program Files"}, u"C:\\Program Files\\Acme\\", true, std::nullopt},
      {"the x86 Program Files, other case", {}, u"c:\\PROGRAM FILES (X86)\\Acme\\Bin\\", true, std::nullopt},
      {"a name Program Files begins",
       {},
       u"C:\\Program Files Extra\\Acme\\",
       true,
       u"C:\\Program Files Extra\\"},
      {"protection turned off", {}, u"C:\\Tools\\Acme\\", false, std::nullopt},
  };
  const BuiltPackage built = Product();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform os;
    os.SeedStandardMachine();
    for (const std::u16string& folder : c.existing) os.AddFolder(folder);
    const Outcome run = InstallInto(os, built, c.folder, c.protect);
    ASSERT_EQ(run.result, InstallResult::Done)
        << (run.observer.failures.empty() ? "" : run.observer.failures[0]);
    EXPECT_EQ(os.CallCount(Call::CreateProtectedFolder), c.top ? 1u : 0u);
    if (c.top) {
      EXPECT_EQ(os.FolderDescriptor(*c.top), kProtection);
    }
    // Every level below the protected one inherits: none has a descriptor of its own.
    for (const std::u16string& below : {c.folder, c.folder + u"bin\\"}) {
      if (c.top && below == *c.top) continue;
      EXPECT_EQ(os.FolderDescriptor(below), std::nullopt) << Utf16ToUtf8(below);
    }
    EXPECT_TRUE(os.FileExists(c.folder + u"bin\\acme.exe"));
  }
}

// Program Files is what the system names, not a text: a machine whose Program Files is
// elsewhere protects "C:\Program Files\..." and leaves its own alone.
TEST(FolderProtection, ProgramFilesIsTheFolderTheSystemNames) {
  const BuiltPackage built = Product();
  MemoryPlatform os;
  os.SeedStandardMachine();
  os.AddDrive(u'D', std::uint64_t{1} << 30);
  os.SetKnownFolderPath(KnownFolder::ProgramFiles, u"D:\\Apps");
  os.SetKnownFolderPath(KnownFolder::ProgramFilesX86, u"D:\\Apps (x86)");
  ASSERT_EQ(InstallInto(os, built, u"D:\\Apps\\Acme\\", true).result, InstallResult::Done);
  EXPECT_EQ(os.CallCount(Call::CreateProtectedFolder), 0u);
  ASSERT_EQ(InstallInto(os, built, u"C:\\Program Files\\Acme\\", true).result, InstallResult::Done);
  EXPECT_EQ(os.FolderDescriptor(u"C:\\Program Files\\"), std::u16string(kProgramFilesProtection));
}

// The protection changes how the folder is made, not what the run records: the same
// log, and the observer hears of the protected level once.
TEST(FolderProtection, TheUninstallLogIsTheSameAndTheObserverHearsOfTheLevel) {
  const BuiltPackage built = Product();
  struct Watcher : InstallObserver {
    void SetStep(const std::u16string&) override {}
    void SetProgress(std::uint32_t) override {}
    void ProcessMessages() override {}
    bool CancelRequested() override { return false; }
    void FolderProtected(const std::u16string& folder) override { protectedFolders.push_back(folder); }
    std::vector<std::u16string> protectedFolders;
  };
  std::vector<std::vector<std::uint8_t>> logs;
  for (const bool protect : {false, true}) {
    MemoryPlatform os;
    os.SeedStandardMachine();
    Watcher watcher;
    InstallInput input = MakeInput(built, u"C:\\Tools\\Acme\\");
    input.protectInstallFolder = protect;
    ASSERT_EQ(Install(os, input, watcher), InstallResult::Done);
    EXPECT_EQ(watcher.protectedFolders,
              protect ? std::vector<std::u16string>{u"C:\\Tools\\"} : std::vector<std::u16string>{});
    logs.push_back(os.FileContents(u"C:\\Tools\\Acme\\Uninstall.udf").value_or(std::vector<std::uint8_t>{}));
  }
  EXPECT_FALSE(logs[0].empty());
  EXPECT_EQ(logs[0], logs[1]);
}

// A cancel after any item gives the machine back: the protected level goes with the rest.
TEST(FolderProtection, ACancelRemovesTheProtectedFolder) {
  const BuiltPackage built = Product();
  for (int cancelAfter = 1; cancelAfter <= 3; ++cancelAfter) {
    SCOPED_TRACE(cancelAfter);
    MemoryPlatform os;
    os.SeedStandardMachine();
    const std::string before = os.Snapshot();
    const Outcome run = InstallInto(os, built, u"C:\\Tools\\Acme\\", true, cancelAfter);
    ASSERT_EQ(run.result, InstallResult::Canceled);
    EXPECT_EQ(os.CallCount(Call::CreateProtectedFolder), 1u);
    EXPECT_FALSE(os.FolderExists(u"C:\\Tools\\"));
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_TRUE(run.observer.rollbackFailures.empty());
  }
}

// A protected level that cannot be made fails the run at once, naming the folder; no
// unprotected folder takes its place, and nothing of the run stays.
TEST(FolderProtection, AFailedProtectedCreationFailsTheInstallation) {
  const BuiltPackage built = Product();
  for (const long error : {platform::kErrorAccessDenied, platform::kErrorAlreadyExists}) {
    SCOPED_TRACE(error);
    MemoryPlatform os;
    os.SeedStandardMachine();
    os.AddFolder(u"C:\\Tools");
    const std::string before = os.Snapshot();
    os.FailCall(Call::CreateProtectedFolder, 1, error);
    const Outcome run = InstallInto(os, built, u"C:\\Tools\\Acme\\Bin\\", true);
    ASSERT_EQ(run.result, InstallResult::Failed);
    ASSERT_EQ(run.observer.failures.size(), 1u);
    const std::string& what = run.observer.failures[0];
    EXPECT_NE(what.find("\"C:\\Tools\\Acme\\\""), std::string::npos) << what;
    EXPECT_NE(what.find("(error " + std::to_string(error) + ")"), std::string::npos) << what;
    EXPECT_EQ(os.CallCount(Call::CreateFolders), 0u);
    EXPECT_EQ(os.CallCount(Call::OpenFileForWriting), 0u);
    EXPECT_EQ(os.Snapshot(), before);
  }
}

// A file where the installation folder should be is no level to make: no protection is
// tried, and the run fails as it always has, at the first file it cannot create there.
TEST(FolderProtection, AFileInTheFoldersPlaceIsNoNewLevel) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  os.AddFile(u"C:\\Tools\\Acme", {'x'});
  const Outcome run = InstallInto(os, Product(), u"C:\\Tools\\Acme\\", true);
  ASSERT_EQ(run.result, InstallResult::Failed);
  EXPECT_EQ(os.CallCount(Call::CreateProtectedFolder), 0u);
  ASSERT_EQ(run.observer.failures.size(), 1u);
  EXPECT_NE(run.observer.failures[0].find("Cannot create file"), std::string::npos) << run.observer.failures[0];
  EXPECT_EQ(os.FileContents(u"C:\\Tools\\Acme"), std::vector<std::uint8_t>{'x'});
}

}  // namespace
}  // namespace instkit::engine::testing
