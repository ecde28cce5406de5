// Where instkit finds its stubs (next to itself, ../share/instkit, INSTKIT_STUBS), what
// --version says of them, and the refusal of a stub of another instkit version.

#include <gtest/gtest.h>

#include "base/text.h"
#include "builder/commands.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/version_resource.h"
#include "builder/self_path.h"
#include "builder/setup_writer.h"
#include "builder/stub_version.h"
#include "run_instkit.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadFile;
using testing_files::TempDir;

std::string U8(const fs::path& p) { return PathToUtf8(p); }

const fs::path kDemo = fs::path(INSTKIT_DEMO_DIR) / "demo.toml";

// The test stub with "InstkitVersion" set to version in its version resource.
std::vector<std::uint8_t> StubOfVersion(const std::string& version) {
  const std::vector<std::uint8_t> stub = ReadFile(INSTKIT_STUB);
  ResourceList resources = ReadResources(stub);
  const Resource* old = FindResource(resources, MakeId(kRtVersion), MakeId(1));
  VersionInfo info = ReadVersionInfo(old->data);
  info.Set(kStubVersionString, Utf8ToUtf16(version));
  SetResource(resources, MakeId(kRtVersion), MakeId(1), old->language, WriteVersionInfo(info));
  return WriteResources(stub, std::move(resources));
}

void Put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  testing_files::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

RunResult InstkitWith(const std::vector<std::string>& args, const StubFolders& folders) {
  std::ostringstream out, err;
  const int status = RunInstkit(args, out, err, folders);
  return {status, out.str(), err.str()};
}

class Stubs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  }
  TempDir dir_{"stubs"};
};

TEST(StubFolders, OwnFolderThenShareThenTheVariable) {
  const fs::path bin = fs::path("/opt/instkit/bin");
  EXPECT_EQ(StubLookupFolders(bin, "/stubs"),
            (StubFolders{bin, fs::path("/opt/instkit/share/instkit"), fs::path("/stubs")}));
  EXPECT_EQ(StubLookupFolders(bin, nullptr), (StubFolders{bin, fs::path("/opt/instkit/share/instkit")}));
  EXPECT_EQ(StubLookupFolders(bin, ""), (StubFolders{bin, fs::path("/opt/instkit/share/instkit")}));
  EXPECT_EQ(StubLookupFolders({}, "/stubs"), (StubFolders{fs::path("/stubs")}));
  EXPECT_TRUE(StubLookupFolders({}, nullptr).empty());
}

// Each place in turn, with the places before it empty, and none: the build takes the
// first setup.exe and uninstall.exe of the order, --version names it.
TEST_F(Stubs, TheFirstPlaceThatHoldsTheStubWins) {
  const fs::path bin = dir_.path() / "usr" / "bin", variable = dir_.path() / "stubs";
  const fs::path share = dir_.path() / "usr" / "share" / "instkit";
  const StubFolders folders = StubLookupFolders(bin, U8(variable).c_str());
  ASSERT_EQ(folders, (StubFolders{bin, share, variable}));
  const std::string version = INSTKIT_VERSION;
  const std::vector<std::uint8_t> stub = StubOfVersion(version);
  // Filled from the last place to the first, so each step adds the place that now wins.
  for (const fs::path& place : {variable, share, bin}) {
    SCOPED_TRACE(U8(place));
    Put(place / "setup.exe", stub);
    Put(place / "uninstall.exe", stub);
    const RunResult listed = InstkitWith({"--version"}, folders);
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out, "instkit " + version + "\nsetup.exe " + version + " " + U8(place / "setup.exe") +
                              "\nuninstall.exe " + version + " " + U8(place / "uninstall.exe") + "\n");
    const fs::path setup = dir_.path() / "setup-out.exe";
    const RunResult build = InstkitWith({"build", U8(kDemo), "-o", U8(setup)}, folders);
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_TRUE(FindInstallData(ReadFile(setup)));
  }
  // None: both say where they looked.
  const StubFolders nowhere{dir_.path() / "a", dir_.path() / "b"};
  const RunResult missing = InstkitWith({"--version"}, nowhere);
  EXPECT_EQ(missing.status, 1);
  const std::string places = U8(dir_.path() / "a") + " and " + U8(dir_.path() / "b");
  EXPECT_NE(missing.out.find("setup.exe not found: none in " + places), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("uninstall.exe not found: none in " + places), std::string::npos) << missing.out;
  const RunResult embed = InstkitWith({"embed", U8(kDemo), "-o", U8(dir_.path() / "x.exe")}, nowhere);
  EXPECT_EQ(embed.status, 1);
  EXPECT_NE(embed.err.find("stub not found: no setup.exe in " + places), std::string::npos) << embed.err;
  const RunResult build = InstkitWith({"build", U8(kDemo), "-o", U8(dir_.path() / "x.exe")}, nowhere);
  EXPECT_EQ(build.status, 1);
  EXPECT_NE(build.err.find("[uninstall] needs the uninstaller program"), std::string::npos) << build.err;
}

// A setup.exe or uninstall.exe of another instkit is refused, by name, whether found or
// named; nothing is written. --version says which.
TEST_F(Stubs, AStubOfAnotherVersionIsRefused) {
  const std::string version = INSTKIT_VERSION;
  const fs::path good = dir_.path() / "good.exe", old = dir_.path() / "old.exe", out = dir_.path() / "out.exe";
  Put(good, StubOfVersion(version));
  Put(old, StubOfVersion("0.0.1"));
  EXPECT_EQ(StubVersion(ReadFile(old)), "0.0.1");
  EXPECT_EQ(StubVersion(ReadFile(INSTKIT_STUB)), std::nullopt);  // names none: taken as it is

  struct Case {
    std::string stub, uninstaller;
    fs::path refused;
  };
  for (const Case& c : {Case{U8(old), U8(good), old}, Case{U8(good), U8(old), old}}) {
    const RunResult r =
        Instkit({"build", U8(kDemo), "-o", U8(out), "--stub", c.stub, "--uninstaller", c.uninstaller});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stub " + U8(c.refused) + " is of instkit 0.0.1, this instkit is " + version),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(Instkit({"embed", U8(kDemo), "-o", U8(out), "--stub", U8(old)}).status, 1);
  EXPECT_FALSE(fs::exists(out));

  const fs::path bin = dir_.path() / "bin";
  Put(bin / "setup.exe", StubOfVersion("0.0.1"));
  Put(bin / "uninstall.exe", StubOfVersion(version));
  const RunResult listed = InstkitWith({"--version"}, {bin});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.out.find("setup.exe 0.0.1 " + U8(bin / "setup.exe") +
                            ": another version than this instkit's, refused by build"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("uninstall.exe " + version + " " + U8(bin / "uninstall.exe") + "\n"),
            std::string::npos)
      << listed.out;
  const RunResult found = InstkitWith({"build", U8(kDemo), "-o", U8(out)}, {bin});
  EXPECT_EQ(found.status, 1);
  EXPECT_NE(found.err.find("is of instkit 0.0.1"), std::string::npos) << found.err;
  // The setup keeps the stub's version string: the version of the instkit that built it.
  EXPECT_EQ(Instkit({"build", U8(kDemo), "-o", U8(out), "--stub", U8(good), "--uninstaller", U8(good)}).status, 0);
  EXPECT_EQ(StubVersion(ReadFile(out)), version);
}

}  // namespace
}  // namespace instkit::builder
