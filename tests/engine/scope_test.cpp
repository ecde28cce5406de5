// Known places and the installation's scope over the in-memory machine: each place and
// each scope's Start menu and desktop resolved as the machine names them, the log that
// records the resolved paths and the scope, read back by the uninstaller's undo, which
// gives the clean machine back; an "either" package's keys by the scope chosen; and the
// setup's refusal to install in one scope while the product is installed in the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/undo.h"
#include "package/format2.h"
#include "package/package_scope.h"
#include "platform/memory/memory_platform.h"
#include "program/setup_package.h"
#include "program/setup_run.h"
#include "records/log_checks.h"
#include "records/places.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::MemoryPlatform;

constexpr std::uint16_t kPlaceFolder = 3;  // the package's first folder
constexpr std::uint16_t kAcme = 4;         // "Acme" below it

// A file "a.txt" in "Acme" below `place` (0: below the installation folder instead), a
// shortcut to it in the Start menu and one on the desktop, the log in the installation
// folder.
PackageSpec PlacedFile(std::uint8_t place) {
  PackageSpec spec;
  spec.header.title = u"Acme";
  if (place != 0) {
    const std::string_view id = InfoOf(*PlaceOf(place)).id;
    spec.body.folders.push_back({std::u16string(id.begin(), id.end()), kInstallFolder, place});
    spec.body.folders.push_back({u"Acme", kPlaceFolder});
  } else {
    spec.body.folders.push_back({u"Data", kInstallFolder});
    spec.body.folders.push_back({u"Acme", kPlaceFolder});
  }
  spec.body.files.push_back({u"a.txt", kAcme, 0});
  spec.contents.push_back(Bytes(100, 7));
  spec.body.shortcuts.push_back(Shortcut({u"Акме", 1, 0}, {u"Acme", 1, 0}, kProgramsFolder));
  spec.body.shortcuts.push_back(Shortcut({u"Акме", 1, 0}, {u"Acme", 1, 0}, kDesktopFolder));
  spec.body.logFolder = kInstallFolder;
  return spec;
}

// Small packages build fast at level 1.
package::Format2Options Fast() {
  package::Format2Options options;
  options.level = 1;
  return options;
}

const std::u16string kProgramFolder = u"C:\\Users\\User\\AppData\\Local\\Programs\\Acme\\";

// Installs spec in `scope` on a fresh machine; returns the machine.
struct Installed {
  MemoryPlatform os;
  std::string clean;
  InstallResult result = InstallResult::Failed;
};
void InstallOn(Installed& m, const std::vector<std::uint8_t>& package, InstallScope scope,
               const std::u16string& folder = kProgramFolder) {
  m.os.SeedStandardMachine();
  m.os.AddFolder(u"C:\\Program Files");
  m.clean = m.os.Snapshot();
  InstallInput input = MakeInput2(package, folder, 1);
  const package::Package2Head head = package::ReadPackage2Head(package);
  SetSetupScope(input, package::ReadPackage2Scope(head, package), package::ReadPackage2Tables(head, package).body,
                scope);
  Recorder recorder;
  m.result = Install(m.os, input, recorder);
}

UninstallLog SavedLog(MemoryPlatform& os, const std::u16string& folder) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(os.ReadFileBytes(folder + u"Uninstall.udf", 1 << 20, bytes), platform::kErrorSuccess);
  return ReadUninstallLog(bytes);
}

TEST(KnownPlaces, EachResolvesWhereTheMachineNamesItAndTheUninstallGivesTheMachineBack) {
  struct Case {
    std::uint8_t place;
    InstallScope scope;
    const char16_t* file;      // where a.txt lands
    const char16_t* programs;  // where the Start menu's shortcut lands
    const char16_t* desktop;
  };
  const char16_t* userPrograms = u"C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Acme.lnk";
  const char16_t* commonPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme.lnk";
  const Case cases[] = {
      {1, InstallScope::Machine, u"C:\\Program Files\\Acme\\a.txt", commonPrograms, u"C:\\Users\\Public\\Desktop\\Acme.lnk"},
      {2, InstallScope::User, u"C:\\Users\\User\\AppData\\Local\\Programs\\Acme\\a.txt", userPrograms,
       u"C:\\Users\\User\\Desktop\\Acme.lnk"},
      {3, InstallScope::User, u"C:\\Users\\User\\AppData\\Roaming\\Acme\\a.txt", userPrograms,
       u"C:\\Users\\User\\Desktop\\Acme.lnk"},
      {4, InstallScope::User, u"C:\\Users\\User\\AppData\\Local\\Acme\\a.txt", userPrograms,
       u"C:\\Users\\User\\Desktop\\Acme.lnk"},
      {5, InstallScope::Machine, u"C:\\ProgramData\\Acme\\a.txt", commonPrograms, u"C:\\Users\\Public\\Desktop\\Acme.lnk"},
  };
  for (const Case& c : cases) {
    const std::string id(InfoOf(*PlaceOf(c.place)).id);
    SCOPED_TRACE(id);
    package::Format2Options options;
    options.level = 1;
    if (c.scope == InstallScope::User) options.scope = {package::ScopeKind::User, package::ScopeSide::User, false};
    const std::vector<std::uint8_t> package = BuildFormat2(PlacedFile(c.place), options);
    Installed m;
    const std::u16string folder = c.scope == InstallScope::User ? kProgramFolder : u"C:\\Program Files\\Tool\\";
    InstallOn(m, package, c.scope, folder);
    ASSERT_EQ(m.result, InstallResult::Done);
    EXPECT_TRUE(m.os.FileExists(c.file));
    EXPECT_TRUE(m.os.FileExists(c.programs));
    EXPECT_TRUE(m.os.FileExists(c.desktop));

    // The log holds the resolved path and says which place it is, and in which scope.
    const UninstallLog log = SavedLog(m.os, folder);
    ASSERT_EQ(log.folders.size(), 3u);
    const std::u16string file = c.file;
    EXPECT_EQ(log.folders[1].name, file.substr(0, file.size() - std::u16string(u"Acme\\a.txt").size()));
    ASSERT_TRUE(log.scope);
    EXPECT_EQ(log.scope->scope, c.scope == InstallScope::User ? 1 : 0);
    ASSERT_EQ(log.scope->places.size(), 1u);
    EXPECT_EQ(log.scope->places[0].folder, kPlaceFolder);
    EXPECT_EQ(log.scope->places[0].place, c.place);

    // The uninstaller takes the log as its own (its folder is the installation folder)...
    EXPECT_TRUE(CheckLogForUninstall(log, folder));
    // ...and its undo, from the saved log alone, leaves the clean machine: the
    // place's folder stays when it was there, the user's programs folder, which the run
    // made, goes.
    const UndoReport report = UndoInstall(m.os, log, folder + u"Uninstall.udf");
    EXPECT_TRUE(report.Finished()) << report.refused;
    EXPECT_EQ(m.os.Snapshot(), m.clean);
  }
}

TEST(KnownPlaces, AMachineWithoutTheFolderFailsTheRunWhichIsGivenBack) {
  Installed m;
  m.os.SetKnownFolderPath(platform::KnownFolder::RoamingAppData, u"");
  InstallOn(m, BuildFormat2(PlacedFile(3), Fast()), InstallScope::User);
  EXPECT_EQ(m.result, InstallResult::Failed);
  EXPECT_EQ(m.os.Snapshot(), m.clean);
}

TEST(KnownPlaces, ThePlainLogCannotHoldThemSoTheRunRefusesIt) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const std::string clean = os.Snapshot();
  const std::vector<std::uint8_t> package = BuildFormat2(PlacedFile(4), Fast());
  InstallInput input = MakeInput2(package, kProgramFolder, 1);  // LogForm::Plain
  Recorder recorder;
  EXPECT_EQ(Install(os, input, recorder), InstallResult::Failed);
  EXPECT_EQ(os.Snapshot(), clean);
}

TEST(KnownPlaces, APackageListsEachPlaceOnceAsItsOwnFolderEntry) {
  // The places section read back gives each place's folder its number; a folder entry
  // that is not the place's (another name), or a place twice, is a damaged package.
  PackageSpec spec = PlacedFile(3);
  const std::vector<std::uint8_t> sound = BuildFormat2(spec, Fast());
  const package::Package2Head head = package::ReadPackage2Head(sound);
  EXPECT_EQ(package::ReadPackage2Tables(head, sound).body.folders[0].place, 3);

  spec.body.folders[0].name = u"roaming";
  const std::vector<std::uint8_t> renamed = BuildFormat2(spec, Fast());
  EXPECT_THROW(package::ReadPackage2Tables(package::ReadPackage2Head(renamed), renamed), DamagedData);
  spec = PlacedFile(3);
  spec.body.folders[1] = {u"appdata", kInstallFolder, 3};
  const std::vector<std::uint8_t> twice = BuildFormat2(spec, Fast());
  EXPECT_THROW(package::ReadPackage2Tables(package::ReadPackage2Head(twice), twice), DamagedData);
}

TEST(InstallScope, TheUsersOwnLevelsAboveTheFolderGoWithTheUninstallTheOthersStay) {
  // The installation folder below the user's programs folder, which does not exist yet:
  // the run makes "Programs" and "Acme"; the uninstall removes both. A machine-wide
  // installation into an existing parent leaves the parent.
  const std::vector<std::uint8_t> package =
      BuildFormat2(PlacedFile(0), {package::Codec::Lzma, 1, 0, package::kDefaultChunkSize, package::DataFilter::None,
                                   {package::ScopeKind::User, package::ScopeSide::User, false}});
  Installed m;
  InstallOn(m, package, InstallScope::User);
  ASSERT_EQ(m.result, InstallResult::Done);
  EXPECT_TRUE(m.os.FileExists(kProgramFolder + std::u16string(u"Data\\Acme\\a.txt")));
  const UninstallLog log = SavedLog(m.os, kProgramFolder);
  ASSERT_TRUE(log.scope);
  EXPECT_EQ(log.scope->madeLevels, 1);
  EXPECT_TRUE(UndoInstall(m.os, log, kProgramFolder + u"Uninstall.udf").Finished());
  EXPECT_EQ(m.os.Snapshot(), m.clean);
}

TEST(InstallScope, ACancelOrFailureOfAUsersRunTakesBackItsOwnStartMenuAndDesktop) {
  // A user's run, stopped after each of its items or failing at its last write (the
  // log), gives back the user's own Start menu and desktop, where its shortcuts went, and
  // its log says so; the all-users ones, which hold shortcuts of the same names that are
  // not this run's, stay as they were.
  const std::vector<std::uint8_t> package =
      BuildFormat2(PlacedFile(0), {package::Codec::Lzma, 1, 0, package::kDefaultChunkSize, package::DataFilter::None,
                                   {package::ScopeKind::User, package::ScopeSide::User, false}});
  const std::string userLink = "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Acme.lnk";
  const std::string userDesktopLink = "C:\\Users\\User\\Desktop\\Acme.lnk";
  struct Stop {
    int cancelAfter;            // 0: no cancel
    bool failLogWrite = false;  // the log file cannot be opened
  };
  std::vector<Stop> stops;
  constexpr int kItems = 2 + 1 + 2;  // folders, the file, the shortcuts
  for (int k = 1; k <= kItems; ++k) stops.push_back({k});
  stops.push_back({0, true});
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.failLogWrite ? std::string("the log cannot be written")
                                   : "cancel after item " + std::to_string(stop.cancelAfter));
    MemoryPlatform os;
    os.SeedStandardMachine();
    os.AddFile(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme.lnk", Bytes(20, 1));
    os.AddFile(u"C:\\Users\\Public\\Desktop\\Acme.lnk", Bytes(20, 2));
    const std::string clean = os.Snapshot();
    InstallInput input = MakeInput2(package, kProgramFolder, 1);
    const package::Package2Head head = package::ReadPackage2Head(package);
    SetSetupScope(input, package::ReadPackage2Scope(head, package), package::ReadPackage2Tables(head, package).body);
    ASSERT_EQ(input.scope, InstallScope::User);
    // The log is the second file the run opens, after a.txt (the links are saved whole).
    if (stop.failLogWrite) os.FailCall(platform::Call::OpenFileForWriting, 2);
    struct Lines : LogSink {
      void Write(std::string_view line) override { lines.emplace_back(line); }
      bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
      std::vector<std::string> lines;
    } log;
    Recorder recorder(stop.cancelAfter);
    const SetupExit code = RunSetup(os, input, recorder, &log);
    EXPECT_EQ(code, stop.failLogWrite ? SetupExit::Failed : SetupExit::Canceled);
    EXPECT_TRUE(recorder.rollbackFailures.empty()) << recorder.rollbackFailures.front();
    EXPECT_EQ(os.Snapshot(), clean);
    // Each shortcut the run made is the user's own and is logged as removed again.
    const bool links = stop.failLogWrite || stop.cancelAfter >= 4;
    EXPECT_EQ(log.Has("created shortcut " + userLink), links);
    EXPECT_EQ(log.Has("removed shortcut " + userLink), links);
    const bool desktop = stop.failLogWrite || stop.cancelAfter >= 5;
    EXPECT_EQ(log.Has("created shortcut " + userDesktopLink), desktop);
    EXPECT_EQ(log.Has("removed shortcut " + userDesktopLink), desktop);
  }
}

TEST(InstallScope, AnEitherPackageWritesTheScopesRoot) {
  // Keys of HKEY_CURRENT_USER in an "either" package: the user's for the user, the
  // machine's for all users, and the log names the root the run wrote.
  PackageSpec spec = PlacedFile(0);
  spec.body.keys.push_back({u"Software\\Acme", 2, 1});
  spec.body.values.push_back({u"Folder", 5, 3, {}, 0, {}});  // the installation folder
  const std::vector<std::uint8_t> package =
      BuildFormat2(spec, {package::Codec::Lzma, 1, 0, package::kDefaultChunkSize, package::DataFilter::None,
                          {package::ScopeKind::Either, package::ScopeSide::User, false}});
  for (const InstallScope scope : {InstallScope::User, InstallScope::Machine}) {
    const bool user = scope == InstallScope::User;
    SCOPED_TRACE(user ? "for the user" : "for all users");
    Installed m;
    const std::u16string folder = user ? kProgramFolder : u"C:\\Program Files\\Acme\\";
    InstallOn(m, package, scope, folder);
    ASSERT_EQ(m.result, InstallResult::Done);
    EXPECT_EQ(m.os.KeyExists(platform::kHkeyCurrentUser, u"Software\\Acme"), user);
    EXPECT_EQ(m.os.KeyExists(platform::kHkeyLocalMachine, u"Software\\Acme"), !user);
    const UninstallLog log = SavedLog(m.os, folder);
    ASSERT_EQ(log.keys.size(), 1u);
    EXPECT_EQ(log.keys[0].parent, user ? 2 : 3);
    EXPECT_TRUE(UndoInstall(m.os, log, folder + u"Uninstall.udf").Finished());
    EXPECT_EQ(m.os.Snapshot(), m.clean);
  }
}

// The product "Acme.Tool" version 2.0, listed under `root`.
package::PackageBody ProductBody(std::uint16_t root) {
  package::PackageBody body;
  body.keys.push_back({u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", root, 0});
  body.keys.push_back({u"Acme.Tool", 5, 1});
  body.values.push_back({u"DisplayVersion", 6, 6, u"2.0", 0, {}});
  return body;
}

TEST(InstallScope, ACopyInTheOtherScopeRefusesTheRunUnlessSideBySide) {
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme.Tool";
  struct Case {
    const char* name;
    platform::KeyHandle installedIn;
    InstallScope run;
    bool sideBySide;
    bool refused;
    bool upgrades;  // the copy found is this run's to replace
  };
  const Case cases[] = {
      {"user copy, machine run", platform::kHkeyCurrentUser, InstallScope::Machine, false, true, false},
      {"machine copy, user run", platform::kHkeyLocalMachine, InstallScope::User, false, true, false},
      {"machine copy, user run, side by side", platform::kHkeyLocalMachine, InstallScope::User, true, false, false},
      {"user copy, user run", platform::kHkeyCurrentUser, InstallScope::User, false, false, true},
      {"machine copy, machine run", platform::kHkeyLocalMachine, InstallScope::Machine, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    os.AddTextValue(c.installedIn, key, u"DisplayVersion", u"1.0");
    os.AddTextValue(c.installedIn, key, u"InstallLocation", u"C:\\Acme\\");
    const SetupUpgrade upgrade = FindUpgrade(os, ProductBody(2), false, c.run, c.sideBySide);
    EXPECT_EQ(upgrade.otherScopeRefused, c.refused);
    EXPECT_EQ(upgrade.installed.has_value(), c.upgrades);
    EXPECT_EQ(upgrade.action, c.upgrades ? UpgradeAction::Update : UpgradeAction::Install);

    // The run ends with exit code 7 before anything changes, and the log says why.
    struct Lines : LogSink {
      void Write(std::string_view line) override { lines.emplace_back(line); }
      std::vector<std::string> lines;
    } log;
    const std::string before = os.Snapshot();
    InstallInput input;  // no package: a run that started would fail
    Recorder recorder;
    const SetupExit code = RunSetup(os, input, upgrade, recorder, &log);
    if (c.refused) {
      EXPECT_EQ(code, SetupExit::OtherScopeInstalled);
      EXPECT_EQ(os.Snapshot(), before);
      ASSERT_EQ(log.lines.size(), 2u);
      EXPECT_EQ(log.lines[0], c.run == InstallScope::User ? "found version 1.0 for all users in C:\\Acme\\"
                                                          : "found version 1.0 for the current user in C:\\Acme\\");
      EXPECT_NE(log.lines[1].find("refused: the product is installed for"), std::string::npos);
    } else {
      EXPECT_NE(code, SetupExit::OtherScopeInstalled);
    }
  }
}

}  // namespace
}  // namespace instkit::engine::testing
