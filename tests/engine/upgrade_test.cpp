// Upgrades over the in-memory machine: a product in two versions, one file, folder,
// value, key and shortcut renamed or dropped between them. Each run over an installed
// copy ends as a fresh installation of the version it carries leaves the machine (or
// unchanged when refused), and removable by its own log; a cancel after any item and a
// fault at any platform call give the earlier version back whole, still removable by its
// own log.

#include "engine/upgrade.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "cancel_at.h"
#include "engine/install.h"
#include "engine/undo.h"
#include "fault_points.h"
#include "package/package_validator.h"
#include "platform/memory/memory_platform.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::Call;
using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;

const std::u16string kProduct = u"Test Product";
const std::u16string kHere = u"C:\\Apps\\Product\\";
const std::u16string kThere = u"C:\\Apps\\Product 2\\";
const std::u16string kBeside = u"C:\\Apps\\user.txt";  // the user's, next to the products

constexpr std::uint8_t kNumber = 5, kText = 6, kInstallFolderValue = 3, kFolderInText = 7;

// Version 1 or 2 of the product. Between them: old.dll and its folders "old\deep" are
// dropped, notes.txt gets new contents, "Color" becomes "Colour", the key
// "Software\Test Vendor\Old Settings" and its value are dropped, the Start-menu shortcut
// is renamed; version 2 adds new\extra.txt.
BuiltPackage Version(int version) {
  PackageSpec spec;
  spec.header.title = u"Test Product";
  spec.header.defaultFolder = kHere;
  const bool first = version == 1;
  spec.body.folders = {{u"bin", 2},
                       first ? package::PackageFolder{u"old\\deep\\", 2} : package::PackageFolder{u"new", 2}};
  spec.body.files = {{u"app.exe", 3, 0}, {u"notes.txt", 2, 0}, {u"uninstall.exe", 2, 0}};
  spec.contents = {Bytes(300, 1), Bytes(50, static_cast<std::uint8_t>(version)), Bytes(80, 9)};
  if (first) {
    spec.body.files.push_back({u"old.dll", 4, 0});
    spec.contents.push_back(Bytes(60, 4));
  } else {
    spec.body.files.push_back({u"extra.txt", 4, 0});
    spec.contents.push_back(Bytes(70, 5));
  }
  spec.body.keys = {
      {std::u16string(kProductsKey), 2, 0}, {kProduct, 5, 1}, {u"Software\\Test Vendor\\Test Product", 2, 1}};
  if (first) spec.body.keys.push_back({u"Software\\Test Vendor\\Old Settings", 2, 1});
  spec.body.values = {
      {u"DisplayName", 6, kText, u"Test Product", 0},
      {u"DisplayVersion", 6, kText, first ? u"1.9" : u"1.10", 0},
      {u"InstallLocation", 6, kInstallFolderValue, u"", 0},
      {u"UninstallString", 6, kFolderInText, u"\"", 0, u"uninstall.exe\""},
      {first ? u"Color" : u"Colour", 7, kText, u"blue", 0},
      {u"Size", 7, kNumber, u"", 42},
  };
  if (first) spec.body.values.push_back({u"Window", 8, kNumber, u"", 7});
  spec.body.shortcuts = {Shortcut({u"Продукт", 1, 0}, {first ? u"Product 1" : u"Product", 1, 0}, 0)};
  spec.body.logFolder = 2;
  return Build(spec);
}

const BuiltPackage& V1() {
  static const BuiltPackage built = Version(1);
  return built;
}
const BuiltPackage& V2() {
  static const BuiltPackage built = Version(2);
  return built;
}
std::u16string VersionOf(const BuiltPackage& built) {
  const package::PackageCheck check = package::ValidateCompressedPackage(built.compressed);
  return ProductOf(check.body).value().version;
}

void Prepare(MemoryPlatform& os) {
  os.SeedStandardMachine();
  os.AddKey(kHkeyCurrentUser, kProductsKey);  // Windows' list of products is there and stays
  os.AddTextValue(kHkeyCurrentUser, u"Software\\Test Vendor", u"Users", u"the user's own");
  os.AddFile(kBeside, {1, 2, 3});
}

void InstallPlain(MemoryPlatform& os, const BuiltPackage& built, const std::u16string& folder) {
  Recorder recorder;
  ASSERT_EQ(Install(os, MakeInput(built, folder), recorder), InstallResult::Done);
}

// What a setup does: find the installed copy, decide, and run over it.
struct Upgrade {
  std::optional<InstalledProduct> found;
  UpgradeAction action = UpgradeAction::Install;
  std::optional<InstallResult> result;  // nullopt when refused
};

Upgrade RunOver(MemoryPlatform& os, const BuiltPackage& built, const std::u16string& folder,
                bool allowDowngrade, InstallObserver& observer) {
  Upgrade run;
  run.found = FindInstalledProduct(os, kProduct, true);
  run.action = PlanUpgrade(run.found ? &*run.found : nullptr, VersionOf(built), allowDowngrade);
  if (run.action == UpgradeAction::Refuse) return run;
  InstallInput input = MakeInput(built, folder);
  input.earlier = run.found && run.found->log ? &*run.found : nullptr;
  run.result = Install(os, input, observer);
  return run;
}

// Removes the installation whose log is at logFile by that log, as its uninstaller would.
void RemoveByLog(MemoryPlatform& os, const std::u16string& logFile) {
  const std::optional<std::vector<std::uint8_t>> bytes = os.FileContents(logFile);
  ASSERT_TRUE(bytes);
  const UndoReport report = UndoInstall(os, ReadUninstallLog(*bytes), logFile);
  ASSERT_TRUE(report.Finished());
}

std::string Clean() {
  MemoryPlatform os;
  Prepare(os);
  return os.Snapshot();
}

std::string Fresh(const BuiltPackage& built, const std::u16string& folder) {
  MemoryPlatform os;
  Prepare(os);
  InstallPlain(os, built, folder);
  return os.Snapshot();
}

TEST(Upgrade, ProductOfAPackageIsItsKeyBelowTheProductsKeyAndItsVersion) {
  const package::PackageCheck check = package::ValidateCompressedPackage(V1().compressed);
  ASSERT_FALSE(check.fault);
  const std::optional<PackageProduct> product = ProductOf(check.body);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->id, kProduct);
  EXPECT_EQ(product->version, u"1.9");
  EXPECT_EQ(product->root, kHkeyCurrentUser);
  // A package without the products' key carries no product.
  EXPECT_FALSE(ProductOf(package::ValidateCompressedPackage(Build(EveryKindOfItem()).compressed).body));
}

// A machine-wide setup runs elevated: a key any user program could write is no place to
// take the log of what it removes from.
TEST(Upgrade, TheUsersKeyIsConsultedOnlyForAUsersProduct) {
  MemoryPlatform os;
  Prepare(os);
  InstallPlain(os, V1(), kHere);  // a user's product: its key is in HKEY_CURRENT_USER
  EXPECT_TRUE(FindInstalledProduct(os, kProduct, true));
  EXPECT_FALSE(FindInstalledProduct(os, kProduct, false));
  const std::u16string key = std::u16string(kProductsKey) + u"\\" + kProduct;
  os.AddTextValue(platform::kHkeyLocalMachine, key, u"DisplayVersion", u"3.0");
  const std::optional<InstalledProduct> machine = FindInstalledProduct(os, kProduct, false);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->root, platform::kHkeyLocalMachine);
  EXPECT_EQ(machine->version, u"3.0");
  EXPECT_FALSE(machine->log);  // no UninstallString: nothing to remove by
}

TEST(Upgrade, UninstallProgramIsTheQuotedOrFirstWordAbsolutePath) {
  const struct {
    const char16_t* text;
    const char16_t* program;
  } rows[] = {
      {u"\"C:\\Apps\\Product\\uninstall.exe\"", u"C:\\Apps\\Product\\uninstall.exe"},
      {u"\"C:\\Program Files\\P\\uninstall.exe\" /S", u"C:\\Program Files\\P\\uninstall.exe"},
      {u"C:\\P\\uninstall.exe /S", u"C:\\P\\uninstall.exe"},
      {u"\"C:\\P\\uninstall.exe", u""},  // no closing quote
      {u"uninstall.exe", u""},           // relative
      {u"\"..\\P\\uninstall.exe\"", u""},
      {u"\"C:\\P\\..\\uninstall.exe\"", u""},
      {u"\"C:\\P\\\"", u""},  // a folder, no program
      {u"", u""},
  };
  for (const auto& row : rows) EXPECT_EQ(UninstallProgramOf(row.text), row.program) << Utf16ToUtf8(row.text);
}

// The table of version pairs: what was installed where, what runs over it, and what the
// machine must look like afterwards.
TEST(Upgrade, EachRunOverAnInstalledCopyEndsAsAFreshInstallationOfItsVersion) {
  enum class Log { Kept, Missing, Damaged };
  struct Case {
    const char* name;
    int installed;  // version installed first, in kHere
    int runs;       // version of the setup run over it
    std::u16string folder;
    bool allowDowngrade;
    Log log;
    UpgradeAction action;
  };
  const Case cases[] = {
      {"in place", 1, 2, kHere, false, Log::Kept, UpgradeAction::Update},
      {"into another folder", 1, 2, kThere, false, Log::Kept, UpgradeAction::Update},
      {"same version, same folder", 2, 2, kHere, false, Log::Kept, UpgradeAction::Repair},
      {"same version, another folder", 2, 2, kThere, false, Log::Kept, UpgradeAction::Repair},
      {"downgrade allowed", 2, 1, kHere, true, Log::Kept, UpgradeAction::Downgrade},
      {"downgrade refused", 2, 1, kHere, false, Log::Kept, UpgradeAction::Refuse},
      {"installed log missing", 1, 2, kHere, false, Log::Missing, UpgradeAction::Update},
      {"installed log damaged", 1, 2, kThere, false, Log::Damaged, UpgradeAction::Update},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltPackage& installed = c.installed == 1 ? V1() : V2();
    const BuiltPackage& runs = c.runs == 1 ? V1() : V2();
    MemoryPlatform os;
    Prepare(os);
    InstallPlain(os, installed, kHere);
    const std::u16string earlierLog = kHere + u"Uninstall.udf";
    if (c.log == Log::Missing) {
      ASSERT_TRUE(os.RemoveFile(earlierLog));
    }
    if (c.log == Log::Damaged) {
      std::vector<std::uint8_t> cut = *os.FileContents(earlierLog);
      cut.resize(cut.size() - 3);
      os.AddFile(earlierLog, cut);
    }
    const std::string before = os.Snapshot();

    // Without a log, nothing of the earlier copy can be named: the run installs as an
    // ordinary one does over it.
    std::string expected = Fresh(runs, c.folder);
    if (c.log != Log::Kept) {
      MemoryPlatform plain;
      Prepare(plain);
      InstallPlain(plain, installed, kHere);
      if (c.log == Log::Missing) plain.RemoveFile(earlierLog);
      if (c.log == Log::Damaged) plain.AddFile(earlierLog, *os.FileContents(earlierLog));
      InstallPlain(plain, runs, c.folder);
      expected = plain.Snapshot();
    }

    Recorder recorder;
    const Upgrade run = RunOver(os, runs, c.folder, c.allowDowngrade, recorder);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.found->root, kHkeyCurrentUser);
    EXPECT_EQ(run.found->version, c.installed == 1 ? u"1.9" : u"1.10");
    EXPECT_EQ(run.found->folder, kHere);
    EXPECT_EQ(run.found->logFile, earlierLog);
    EXPECT_EQ(run.found->log.has_value(), c.log == Log::Kept) << run.found->logProblem;
    EXPECT_EQ(run.found->logProblem.empty(), c.log == Log::Kept);
    EXPECT_EQ(run.action, c.action);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
    if (c.action == UpgradeAction::Refuse) {
      EXPECT_FALSE(run.result);
      EXPECT_EQ(os.Snapshot(), before);
      continue;
    }
    ASSERT_EQ(run.result, InstallResult::Done);
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), expected);
    if (c.log == Log::Kept) {
      RemoveByLog(os, c.folder + u"Uninstall.udf");
      EXPECT_EQ(os.Snapshot(), Clean());
    }
  }
}

// Reports what became of each item of the earlier log the new run does not make.
class Removals final : public InstallObserver {
 public:
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override { return false; }
  void EarlierItemRemoved(const UndoneItem& item) override { items.push_back(item); }
  std::vector<UndoneItem> items;
};

TEST(Upgrade, TheEarlierItemsTheNewVersionDropsAreReportedOnceCommitted) {
  MemoryPlatform os;
  Prepare(os);
  InstallPlain(os, V1(), kHere);
  Removals removals;
  ASSERT_EQ(RunOver(os, V2(), kHere, false, removals).result, InstallResult::Done);
  std::vector<std::string> lines;
  for (const UndoneItem& item : removals.items) {
    EXPECT_TRUE(item.outcome.Removed()) << Utf16ToUtf8(item.item.path);
    lines.push_back(
        Utf16ToUtf8(item.item.path + (item.item.valueName.empty() ? u"" : u" " + item.item.valueName)));
  }
  const std::vector<std::string> expected = {
      "C:\\Apps\\Product\\old\\deep\\old.dll",
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Product 1.lnk",
      "HKEY_CURRENT_USER\\Software\\Test Vendor\\Test Product Color",
      "HKEY_CURRENT_USER\\Software\\Test Vendor\\Old Settings Window",
      "HKEY_CURRENT_USER\\Software\\Test Vendor\\Old Settings",
      "C:\\Apps\\Product\\old\\deep\\",
  };
  EXPECT_EQ(lines, expected);
}

// What the earlier version leaves behind that is not its own stays: a file in a folder
// it drops, a value in a key it drops, and whatever lies below a link in its place.
TEST(Upgrade, WhatIsNotTheEarlierVersionsStays) {
  MemoryPlatform os;
  Prepare(os);
  InstallPlain(os, V1(), kHere);
  os.AddFile(kHere + u"old\\mine.txt", {7});
  os.AddDwordValue(kHkeyCurrentUser, u"Software\\Test Vendor\\Old Settings", u"Mine", 1);
  os.AddFile(u"C:\\Elsewhere\\old.dll", {8});
  os.AddFolderLink(kHere + u"old\\deep", u"C:\\Elsewhere");
  Removals removals;
  ASSERT_EQ(RunOver(os, V2(), kHere, false, removals).result, InstallResult::Done);
  EXPECT_EQ(os.FileContents(u"C:\\Elsewhere\\old.dll"), std::vector<std::uint8_t>{8});
  EXPECT_EQ(os.FileContents(kHere + u"old\\mine.txt"), std::vector<std::uint8_t>{7});
  // A flagged key goes with what it holds, as the uninstaller removes it.
  EXPECT_FALSE(os.KeyExists(kHkeyCurrentUser, u"Software\\Test Vendor\\Old Settings"));
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, u"Software\\Test Vendor", u"Users").has_value(), true);
  bool throughLink = false;
  for (const UndoneItem& item : removals.items)
    throughLink |= item.item.path == kHere + u"old\\deep\\old.dll" && item.outcome.kept == Kept::ThroughLink;
  EXPECT_TRUE(throughLink);
}

// After a cancel or a failure: version 1 whole, and removable to the clean machine by its
// own log.
void ExpectVersion1Whole(MemoryPlatform& os, const std::string& before, const std::u16string& earlierLog) {
  EXPECT_EQ(os.Snapshot(), before);
  os.ClearFaults();
  RemoveByLog(os, earlierLog);
  EXPECT_EQ(os.Snapshot(), Clean());
}

const struct Placement {
  const char* name;
  std::u16string folder;
} kPlacements[] = {{"in place", kHere}, {"into another folder", kThere}};

TEST(Upgrade, ACancelAfterAnyItemGivesVersion1BackWhole) {
  for (const Placement& placement : kPlacements) {
    MemoryPlatform reference;
    Prepare(reference);
    InstallPlain(reference, V1(), kHere);
    CancelAt counter(reference, 0);
    ASSERT_EQ(RunOver(reference, V2(), placement.folder, false, counter).result, InstallResult::Done);
    ASSERT_GT(counter.items, 16);  // V2's 16 items, then the removals of V1's
    for (int k = 1; k <= counter.items; ++k) {
      SCOPED_TRACE(std::string(placement.name) + ", cancel after item " + std::to_string(k));
      MemoryPlatform os;
      Prepare(os);
      InstallPlain(os, V1(), kHere);
      const std::string before = os.Snapshot();
      CancelAt observer(os, k);
      ASSERT_EQ(RunOver(os, V2(), placement.folder, false, observer).result, InstallResult::Canceled);
      EXPECT_TRUE(observer.rollbackFailures.empty());
      EXPECT_EQ(os.OpenKeyCount(), 0u);
      ExpectVersion1Whole(os, before, kHere + u"Uninstall.udf");
    }
  }
}

TEST(Upgrade, AFaultAtAnyCallGivesVersion1BackWholeOrEndsUpgraded) {
  for (const Placement& placement : kPlacements) {
    MemoryPlatform reference;
    Prepare(reference);
    InstallPlain(reference, V1(), kHere);
    std::optional<InstalledProduct> found = FindInstalledProduct(reference, kProduct, true);
    ASSERT_TRUE(found && found->log);
    reference.EnableCallLog(true);
    reference.ClearCallLog();
    CancelAt none(reference, 0);
    InstallInput input = MakeInput(V2(), placement.folder);
    input.earlier = &*found;
    ASSERT_EQ(Install(reference, input, none), InstallResult::Done);
    const std::vector<std::pair<Call, std::uint32_t>> calls = FaultPoints(reference.CallLog());
    int failed = 0;
    for (std::size_t n = 0; n < calls.size(); ++n) {
      const auto [call, nth] = calls[n];
      if (call == Call::Today) continue;  // cannot fail
      SCOPED_TRACE(std::string(placement.name) + ", fault at call " + std::to_string(n + 1) + " (" +
                   platform::CallName(call) + " #" + std::to_string(nth) + ")");
      MemoryPlatform os;
      Prepare(os);
      InstallPlain(os, V1(), kHere);
      const std::string before = os.Snapshot();
      std::optional<InstalledProduct> earlier = FindInstalledProduct(os, kProduct, true);
      os.FailCall(call, nth);
      CancelAt observer(os, 0);
      InstallInput faulted = MakeInput(V2(), placement.folder);
      faulted.earlier = &*earlier;
      const InstallResult result = Install(os, faulted, observer);
      EXPECT_EQ(os.OpenKeyCount(), call == Call::CloseKey ? 1u : 0u);  // a failed close keeps its handle
      EXPECT_EQ(os.OpenWriterCount(), 0u);
      if (result == InstallResult::Done) {
        // The fault fell where the run does without the call (a value or link that cannot
        // be written, a level that stays): no copy stays aside but those scheduled.
        EXPECT_EQ(os.Snapshot().find("~instkit") != std::string::npos, !os.RebootDeletions().empty());
        EXPECT_TRUE(os.FileExists(placement.folder + u"Uninstall.udf"));
      } else {
        ++failed;
        EXPECT_TRUE(observer.rollbackFailures.empty()) << observer.rollbackFailures.front();
        ExpectVersion1Whole(os, before, kHere + u"Uninstall.udf");
      }
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace instkit::engine::testing
