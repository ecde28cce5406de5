// Every cut and every flipped byte of a package's compressed form, and of the uninstall
// log the uninstaller reads (in both its forms), over the in-memory machine. A package
// that fails the start-up check changes nothing; one that passes installs exactly what
// the sound package installs. A cut log is refused whole; a flipped one is refused or removes
// only below the installation's own places, never beside them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install.h"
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
    // pass flips the opening and the end section around it.
    const std::size_t opening = form == LogForm::Sectioned ? sizeof kLogOpening + sizeof kLogMark + 2 : 0;
    const std::size_t end = form == LogForm::Sectioned ? log.size() - 6 : log.size();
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

}  // namespace
}  // namespace instkit::engine::testing
