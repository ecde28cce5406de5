// Every cut and every flipped byte of a package's compressed form, and of the uninstall
// log the uninstaller reads (in both its forms), over the in-memory machine. A package
// that fails the start-up check changes nothing; one that passes installs exactly what
// the sound package installs. A cut log is refused whole; a flipped one is refused or removes
// only below the installation's own places, never beside them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install.h"
#include "package/format2.h"
#include "package/package_validator.h"
#include "platform/memory/memory_platform.h"
#include "records/uninstall_log.h"
#include "test_package.h"
#include "uninstaller/logic/uninstall_run.h"

namespace instkit::engine::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::MemoryPlatform;

const std::u16string kFolder = u"C:\\Programs\\Product\\";
const std::u16string kLogFile = kFolder + u"Uninstall.udf";
const std::u16string kBeside = u"C:\\Programs\\other.txt";  // the user's, next to the product

// The package of every kind of item, with small files so that every byte can be tried.
const BuiltPackage& Package() {
  static const BuiltPackage built = [] {
    PackageSpec spec = EveryKindOfItem();
    spec.contents = {Bytes(300, 1), Bytes(200, 2), Bytes(40, 3), {}};
    return Build(spec);
  }();
  return built;
}

void Prepare(MemoryPlatform& os) {
  os.SeedStandardMachine();
  os.AddTextValue(kHkeyCurrentUser, u"Software\\Shared Txn", u"Mine", u"user's own");
  os.AddFile(kBeside, {1, 2, 3});
}

// Checks the variant as the setup does at start-up and installs it when it passes.
void CheckAndInstall(const std::vector<std::uint8_t>& compressed, const std::string& before,
                     const std::string& installed, int& accepted) {
  const package::PackageCheck check = package::ValidateCompressedPackage(compressed);
  if (check.fault) return;
  ++accepted;
  BuiltPackage variant = Package();
  variant.compressed = compressed;
  variant.bodyOffset = check.bodyOffset;
  MemoryPlatform os;
  Prepare(os);
  ASSERT_EQ(os.Snapshot(), before);
  Recorder recorder;
  EXPECT_EQ(Install(os, MakeInput(variant, kFolder), recorder), InstallResult::Done);
  EXPECT_EQ(os.Snapshot(), installed);
}

TEST(CutsAndFlips, APackageIsRefusedOrInstallsExactlyItsContent) {
  MemoryPlatform reference;
  Prepare(reference);
  const std::string before = reference.Snapshot();
  Recorder recorder;
  ASSERT_EQ(Install(reference, MakeInput(Package(), kFolder), recorder), InstallResult::Done);
  const std::string installed = reference.Snapshot();

  const std::vector<std::uint8_t>& sound = Package().compressed;
  ASSERT_GT(sound.size(), 200u);
  int accepted = 0;
  for (std::size_t cut = 0; cut < sound.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    CheckAndInstall({sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)}, before, installed,
                    accepted);
  }
  EXPECT_EQ(accepted, 0);  // no stream ends before its checksum
  for (std::size_t at = 0; at < sound.size(); ++at) {
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
      std::vector<std::uint8_t> flipped = sound;
      flipped[at] ^= mask;
      CheckAndInstall(flipped, before, installed, accepted);
    }
  }
}

// Both forms of the log: the plain one and the sectioned one that later item kinds grow.
TEST(CutsAndFlips, ALogIsRefusedWholeOrRemovesOnlyBelowItsPlaces) {
  for (const LogForm form : {LogForm::Plain, LogForm::Sectioned}) {
    SCOPED_TRACE(form == LogForm::Plain ? "plain log" : "sectioned log");
    const auto input = [form] {
      InstallInput input = MakeInput(Package(), kFolder);
      input.logForm = form;
      return input;
    };
    MemoryPlatform installedMachine;
    Prepare(installedMachine);
    Recorder recorder;
    ASSERT_EQ(Install(installedMachine, input(), recorder), InstallResult::Done);
    const std::vector<std::uint8_t> log = *installedMachine.FileContents(kLogFile);
    const std::string installed = installedMachine.Snapshot();
    ASSERT_EQ(ReadUninstallLog(log).layout.has_value(), form == LogForm::Sectioned);

    for (std::size_t cut = 0; cut < log.size(); ++cut) {
      const std::vector<std::uint8_t> part(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_FALSE(uninstaller::ReadCheckedLog(part, kFolder).ok()) << "cut at " << cut;
    }

    // The sectioned log holds the plain one whole, whose bytes the plain pass flips: this
    // pass flips the opening, the scope section (its head and 4 bytes: every user, no
    // place) and the end section around it.
    const std::size_t opening = form == LogForm::Sectioned ? sizeof kLogOpening + sizeof kLogMark + 2 : 0;
    const std::size_t end = form == LogForm::Sectioned ? log.size() - 6 - 10 : log.size();
    int refused = 0;
    for (std::size_t at = 0; at < log.size(); ++at) {
      if (form == LogForm::Sectioned && at >= opening && at < end) continue;
      for (const std::uint8_t mask : {0x01, 0xFF}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
        std::vector<std::uint8_t> flipped = log;
        flipped[at] ^= mask;
        const auto checked = uninstaller::ReadCheckedLog(flipped, kFolder);
        if (!checked) {
          ++refused;
          continue;
        }
        MemoryPlatform os;
        Prepare(os);
        Recorder again;
        ASSERT_EQ(Install(os, input(), again), InstallResult::Done);
        ASSERT_EQ(os.Snapshot(), installed);
        uninstaller::RemoveInstallation(os, *checked, kLogFile, nullptr);
        EXPECT_EQ(os.OpenKeyCount(), 0u);
        EXPECT_EQ(os.FileContents(kBeside), std::vector<std::uint8_t>({1, 2, 3}));
        EXPECT_TRUE(os.FolderExists(u"C:\\Programs\\"));
        EXPECT_TRUE(os.FolderExists(os.KnownFolderPath(platform::KnownFolder::CommonPrograms)));
        EXPECT_TRUE(os.FolderExists(os.KnownFolderPath(platform::KnownFolder::PublicDesktop)));
      }
    }
    EXPECT_GT(refused, 0);
  }
}

// The same package in format 2, in chunks of 128 bytes, with a later file sharing the
// first one's stored copy.
const std::vector<std::uint8_t>& Package2() {
  static const std::vector<std::uint8_t> built = [] {
    PackageSpec spec = EveryKindOfItem();
    spec.contents = {Bytes(300, 1), Bytes(200, 2), Bytes(40, 3), {}};
    spec.body.files.push_back({u"copy.exe", 3, 0});
    spec.contents.push_back(spec.contents[0]);
    package::Format2Options options;
    options.chunkSize = 128;
    return BuildFormat2(spec, options);
  }();
  return built;
}

// What a format 2 variant comes to: refused by the start-up check, or installed whole,
// or found damaged during the installation and given back.
struct Verdicts {
  int refusedAtStart = 0, installed = 0, damagedDuringRun = 0;
};

// With startUpCheck, the variant is checked first (ValidatePackage2) and installed only
// when it passes; without, it is installed at once, as the install runner does, and the
// engine's own checks must find what is wrong.
void CheckAndInstall2(const std::vector<std::uint8_t>& variant, bool startUpCheck, const std::string& before,
                      const std::string& installed, Verdicts& verdicts) {
  if (startUpCheck && package::ValidatePackage2(variant).fault) {
    ++verdicts.refusedAtStart;
    return;
  }
  MemoryPlatform os;
  Prepare(os);
  Recorder recorder;
  const InstallResult result = Install(os, MakeInput2(variant, kFolder, 2), recorder);
  if (result == InstallResult::Done) {
    ++verdicts.installed;
    EXPECT_EQ(os.Snapshot(), installed);
  } else {
    ++verdicts.damagedDuringRun;
    EXPECT_EQ(result, InstallResult::Damaged);
    EXPECT_EQ(os.Snapshot(), before);
  }
}

TEST(CutsAndFlips, AFormat2PackageIsRefusedAtStartOrFoundDamagedAndGivenBack) {
  const std::vector<std::uint8_t>& sound = Package2();
  MemoryPlatform reference;
  Prepare(reference);
  const std::string before = reference.Snapshot();
  Recorder recorder;
  ASSERT_EQ(Install(reference, MakeInput2(sound, kFolder), recorder), InstallResult::Done);
  const std::string installed = reference.Snapshot();

  ASSERT_GT(package::ReadPackage2Head(sound).chunks.size(), 3u);
  for (const bool startUpCheck : {true, false}) {
    SCOPED_TRACE(startUpCheck ? "checked at start-up" : "installed unchecked");
    Verdicts verdicts;
    CheckAndInstall2(sound, startUpCheck, before, installed, verdicts);
    ASSERT_EQ(verdicts.installed, 1);
    for (std::size_t cut = 0; cut < sound.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      CheckAndInstall2({sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)}, startUpCheck, before,
                       installed, verdicts);
    }
    for (std::size_t at = 0; at < sound.size(); ++at) {
      for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
        std::vector<std::uint8_t> flipped = sound;
        flipped[at] ^= mask;
        CheckAndInstall2(flipped, startUpCheck, before, installed, verdicts);
      }
    }
    // Every variant is damaged: none installs.
    EXPECT_EQ(verdicts.installed, 1);
    if (startUpCheck) {
      EXPECT_EQ(verdicts.damagedDuringRun, 0);
    } else {
      EXPECT_EQ(verdicts.refusedAtStart, 0);
    }
  }
}

// A log with the sections of Path entries, file types and URL protocols: cut anywhere it
// is refused; a flipped byte in the sections is refused or removes only the product's
// own: the user's Path entries and another program's file type stay.
TEST(CutsAndFlips, ALogWithRegistryItemSectionsIsRefusedOrRemovesOnlyItsOwn) {
  static const std::vector<std::uint8_t> package = [] {
    PackageSpec spec;
    spec.header.title = u"Items";
    spec.body.folders = {{u"bin", 2}};
    spec.body.files = {{u"tool.exe", 3, 0}};
    spec.contents = {Bytes(10, 1)};
    spec.body.items.paths = {{3, 0}};
    spec.body.items.fileTypes = {{u".acme", u"Acme.Doc", u"Acme", 0, 0, u"\"%1\""}};
    spec.body.items.urlProtocols = {{u"acme", u"Acme", 0, u"\"%1\""}};
    spec.body.logFolder = 2;
    return BuildFormat2(spec);
  }();
  const auto prepare = [](MemoryPlatform& os) {
    Prepare(os);
    os.AddTextValue(kHkeyCurrentUser, u"Environment", u"Path", u"C:\\Tools;C:\\Programs\\Product\\bim");
    os.AddTextValue(kHkeyCurrentUser, u"Software\\Classes\\.other", u"", u"Other.Doc");
    os.AddTextValue(kHkeyCurrentUser, u"Software\\Classes\\Other.Doc", u"", u"Other");
  };
  const auto input = [] {
    InstallInput in = MakeInput2(package, kFolder, 1);
    in.scope = InstallScope::User;
    return in;
  };
  MemoryPlatform installedMachine;
  prepare(installedMachine);
  Recorder recorder;
  ASSERT_EQ(Install(installedMachine, input(), recorder), InstallResult::Done);
  const std::vector<std::uint8_t> log = *installedMachine.FileContents(kLogFile);
  ASSERT_EQ(ReadUninstallLog(log).urlProtocols.size(), 1u);
  for (std::size_t cut = 0; cut < log.size(); ++cut) {
    const std::vector<std::uint8_t> part(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(uninstaller::ReadCheckedLog(part, kFolder).ok()) << "cut at " << cut;
  }
  int refused = 0, undone = 0;
  for (std::size_t at = 0; at < log.size(); ++at) {
    for (const std::uint8_t mask : {0x01, 0x20, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
      std::vector<std::uint8_t> flipped = log;
      flipped[at] ^= mask;
      const auto checked = uninstaller::ReadCheckedLog(flipped, kFolder);
      if (!checked) {
        ++refused;
        continue;
      }
      ++undone;
      MemoryPlatform os;
      prepare(os);
      Recorder again;
      ASSERT_EQ(Install(os, input(), again), InstallResult::Done);
      uninstaller::RemoveInstallation(os, *checked, kLogFile, nullptr);
      EXPECT_EQ(os.OpenKeyCount(), 0u);
      const auto path = os.GetValue(kHkeyCurrentUser, u"Environment", u"Path");
      ASSERT_TRUE(path.has_value());
      std::u16string text;
      for (std::size_t i = 0; i + 1 < path->data.size(); i += 2)
        text.push_back(static_cast<char16_t>(path->data[i] | (path->data[i + 1] << 8)));
      EXPECT_EQ(text.rfind(u"C:\\Tools;C:\\Programs\\Product\\bim", 0), 0u);
      EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, u"Software\\Classes\\.other", u"").has_value());
      EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, u"Software\\Classes\\Other.Doc", u"").has_value());
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(undone, 0);
}

}  // namespace
}  // namespace instkit::engine::testing
