// instkit winget: the three files of a winget manifest written from a built setup, the
// YAML read back by a YAML library as the texts it was given, and the setups it refuses.
// (tests/builder/winget_wine_test.sh runs the demo's manifest against the setup itself.)

#include "builder/winget.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "builder/pe/pe_resources.h"
#include "builder/publish_info.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "run_instkit.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadFile;
using testing_files::TempDir;

// Builds the demo setup and compares the manifest files that instkit winget writes from it with
// their full expected text, the digest being computed from the setup itself. The Winget fixture
// makes a fresh setup for each of its tests, one for the manifest as it should be and one for the
// inputs the command refuses. Two further tests need no setup: one sends awkward texts through
// YamlScalar and a Python YAML parser and compares them as hex, the other checks the encoding of
// the publish resource, valid and broken.
std::string U8(const fs::path& p) { return PathToUtf8(p); }

// ReadFile opens in binary mode, so line ends are compared as they stand in the file.
std::string Text(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

std::string Upper(std::string s) {
  // Changes only 'a' to 'f', which is all a hex digest needs: "ba78" becomes "BA78".
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return s;
}

// What a command prints, run through the shell.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A shell that cannot be started gives an empty text, as does a command that prints nothing.
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // The exit status is dropped, so callers must judge a command by the text it printed.
  pclose(pipe);
  return out;
}

class Winget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
    // Built anew for each test, so a test may derive other files from the setup without affecting
    // the next one. A failed build ends the test here.
    const RunResult build = Instkit({"build", U8(fs::path(INSTKIT_DEMO_DIR) / "demo.toml"), "-o", U8(setup_),
                                     "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB});
    ASSERT_EQ(build.status, 0) << build.err;
  }
  TempDir dir_{"winget"};
  // Initialised from dir_, so it has to stay declared after it: members are set up in the order of
  // their declaration.
  fs::path setup_ = dir_.path() / "setup.exe";
};

// The demo's three files, whole: every field as the schema spells it.
TEST_F(Winget, TheDemosManifest) {
  const fs::path out = dir_.path() / "manifest";
  const RunResult r = Instkit({"winget", U8(setup_), "--url", "https://example.org/demo/setup.exe", "-o", U8(out)});
  ASSERT_EQ(r.status, 0) << r.err;
  // The command prints the paths it wrote, one to a line: version file, installer file, then
  // locale file. The names come from the package identifier, and the folder did not exist before
  // the run.
  EXPECT_EQ(r.out, U8(out / "instkit.Demo.yaml") + "\n" + U8(out / "instkit.Demo.installer.yaml") + "\n" +
                       U8(out / "instkit.Demo.locale.en-US.yaml") + "\n");
  // The three files share this start; it breaks off inside the schema's address, which each
  // expected text completes with its own file name.
  const std::string head = "# Written by instkit winget for one setup.\n# yaml-language-server: $schema=https://aka.ms/winget-manifest.";
  EXPECT_EQ(Text(out / "instkit.Demo.yaml"), head + "version.1.6.0.schema.json\n\n"
                                                    "PackageIdentifier: instkit.Demo\n"
                                                    "PackageVersion: \"1.0.0\"\n"
                                                    "DefaultLocale: en-US\n"
                                                    "ManifestType: version\n"
                                                    "ManifestVersion: \"1.6.0\"\n");
  // ProductCode is the id of the demo's [uninstall] table. The texts in angle brackets are
  // placeholders that winget fills in, and the quotes around them keep a path with spaces
  // together. The digest is computed here because it changes with the stub, and it goes through
  // YamlScalar because its digits may decide whether it needs quotes: digits with a single E among
  // them can look like a number.
  EXPECT_EQ(Text(out / "instkit.Demo.installer.yaml"),
            head + "installer.1.6.0.schema.json\n\n"
                   "PackageIdentifier: instkit.Demo\n"
                   "PackageVersion: \"1.0.0\"\n"
                   "InstallerType: exe\n"
                   "Scope: machine\n"
                   "InstallModes:\n"
                   "  - interactive\n"
                   "  - silent\n"
                   "  - silentWithProgress\n"
                   "InstallerSwitches:\n"
                   "  Silent: \"/S\"\n"
                   "  SilentWithProgress: \"/S\"\n"
                   "  Log: \"/LOG=\\\"<LOGPATH>\\\"\"\n"
                   "  InstallLocation: \"/DIR=\\\"<INSTALLPATH>\\\"\"\n"
                   "ExpectedReturnCodes:\n"
                   "  - InstallerReturnCode: 1\n    ReturnResponse: custom\n"
                   "  - InstallerReturnCode: 2\n    ReturnResponse: cancelledByUser\n"
                   "  - InstallerReturnCode: 3\n    ReturnResponse: invalidParameter\n"
                   "  - InstallerReturnCode: 4\n    ReturnResponse: contactSupport\n"
                   "  - InstallerReturnCode: 5\n    ReturnResponse: diskFull\n"
                   "  - InstallerReturnCode: 6\n    ReturnResponse: downgrade\n"
                   "  - InstallerReturnCode: 7\n    ReturnResponse: alreadyInstalled\n"
                   "  - InstallerReturnCode: 3010\n    ReturnResponse: rebootRequiredToFinish\n"
                   "UpgradeBehavior: install\n"
                   "ProductCode: instkit.Demo\n"
                   "AppsAndFeaturesEntries:\n"
                   "  - DisplayName: instkit Demo\n"
                   "    Publisher: instkit Demo Vendor\n"
                   "    DisplayVersion: \"1.0.0\"\n"
                   "    ProductCode: instkit.Demo\n"
                   "Installers:\n"
                   "  - Architecture: x64\n"
                   "    InstallerUrl: \"https://example.org/demo/setup.exe\"\n"
                   "    InstallerSha256: " +
                YamlScalar(Upper(Sha256Hex(ReadFile(setup_)))) +
                "\n"
                "ManifestType: installer\n"
                "ManifestVersion: \"1.6.0\"\n");
  // The description is quoted because the ": " in it would otherwise read as the start of a
  // mapping; the plain names stay bare.
  EXPECT_EQ(Text(out / "instkit.Demo.locale.en-US.yaml"),
            head + "defaultLocale.1.6.0.schema.json\n\n"
                   "PackageIdentifier: instkit.Demo\n"
                   "PackageVersion: \"1.0.0\"\n"
                   "PackageLocale: en-US\n"
                   "Publisher: instkit Demo Vendor\n"
                   "PackageName: instkit Demo\n"
                   "PackageUrl: \"https://example.org/instkit-demo\"\n"
                   "License: Freeware\n"
                   "ShortDescription: \"A demonstration product of instkit: files, registry values and shortcuts.\"\n"
                   "ManifestType: defaultLocale\n"
                   "ManifestVersion: \"1.6.0\"\n");
}

// Texts that YAML would read as something else, or not at all, unquoted: a YAML library
// reads each back as the very text.
TEST(WingetYaml, EveryTextReadsBackAsItself) {
  // When Python or its yaml module is missing, 2>&1 puts the error into the output, or "ok" is not
  // printed at all, and either way the text differs from "ok\n".
  if (Output("python3 -c 'import yaml' 2>&1 && echo ok") != "ok\n") GTEST_SKIP() << "python3-yaml is missing";
  // Left bare, these would turn into booleans, null, numbers, a date or YAML syntax, lose spaces
  // at their ends, or hold characters YAML does not allow as they are. The length 10 keeps the NUL
  // and what follows it, where the literal alone would end after "nul ".
  const std::vector<std::string> texts = {
      "Plain words", "yes", "No", "off", "null", "~", "1.0", "1.0.0", "0x1F", "2026-12-18", ".inf", "-dash",
      "- item", "? key", "a: b", "a #b", "#hash", "'single'", "\"double\"", "back\\slash", "tab\there",
      "line\nbreak", "cr\rlf", "[list]", "{map}", "&anchor", "*alias", "!tag", "|block", ">fold", "%directive",
      "@at", "`tick", "trailing ", " leading", "Ёжик и «кавычки»", "emoji \xF0\x9F\x98\x80", "nel \xC2\x85",
      "ls \xE2\x80\xA8", "bom \xEF\xBB\xBF", std::string("nul \0 byte", 10), "bell \x07", "del \x7F", ""};
  TempDir dir("winget_yaml");
  std::string doc;
  for (const std::string& t : texts) doc += "- " + YamlScalar(t) + "\n";
  testing_files::WriteFile(dir.path() / "t.yaml", doc);
  // Each text comes back as the hex of its UTF-8 bytes on a line of its own, so line breaks and
  // control characters inside a text cannot blur the comparison. A value YAML read as another type
  // prints "not a text", which matches no hex line.
  const std::string read = Output(
      "python3 -c 'import sys, yaml\nfor s in yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\")): "
      "print(s.encode(\"utf-8\").hex() if isinstance(s, str) else \"not a text: \" + repr(s))' '" +
      U8(dir.path() / "t.yaml") + "'");
  std::string expected;
  for (const std::string& t : texts) {
    static const char kHex[] = "0123456789abcdef";
    // The same form as Python's hex(): 'A' is 0x41 and gives "41". The unsigned char matters,
    // because a negative char would index outside the table for bytes from 0x80 up.
    for (const unsigned char c : t) expected += std::string{kHex[c >> 4], kHex[c & 15]};
    expected += "\n";
  }
  EXPECT_EQ(read, expected) << doc;
}

// What the command refuses, naming the setup and what it lacks.
TEST_F(Winget, RefusesWhatCannotBeListed) {
  // None of the runs below may create this folder; the last line of the test checks it.
  const fs::path out = dir_.path() / "m";
  const std::string url = "https://example.org/s.exe";
  // The usage: --url and -o are needed, and the URL must be one.
  EXPECT_EQ(Instkit({"winget", U8(setup_), "-o", U8(out)}).status, 2);
  EXPECT_EQ(Instkit({"winget", U8(setup_), "--url", url}).status, 2);
  // --url belongs to winget alone, so list takes it for a usage mistake.
  EXPECT_EQ(Instkit({"list", U8(setup_), "--url", url}).status, 2);
  // Another scheme, no host, a space in the path and no scheme at all. The options themselves are
  // complete, so these end with status 1 and not with the 2 of a usage mistake.
  for (const std::string& bad : {"ftp://example.org/s.exe", "https://", "https://example.org/a b.exe", "setup.exe"}) {
    const RunResult r = Instkit({"winget", U8(setup_), "--url", bad, "-o", U8(out)});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("is no http:// or https:// URL"), std::string::npos) << r.err;
  }

  // A setup whose [publish] resource is gone, one that registers no product, a package.
  ResourceList resources = ReadResources(ReadFile(setup_));
  // Only this one resource is taken out and the package stays in place, so the refusal can come
  // only from the missing [publish] data.
  std::erase_if(resources, [](const Resource& r) { return r.name == MakeName(kPublishInfoResource); });
  const fs::path unpublished = dir_.path() / "unpublished.exe";
  const std::vector<std::uint8_t> bytes = WriteResources(ReadFile(setup_), std::move(resources));
  testing_files::WriteFile(unpublished, std::string(bytes.begin(), bytes.end()));
  // Taken without a check because SetUp has just built this setup with a package inside.
  const std::vector<std::uint8_t> package = *FindInstallData(ReadFile(setup_));
  const fs::path bare = dir_.path() / "package.bin";
  testing_files::WriteFile(bare, std::string(package.begin(), package.end()));
  const fs::path productless = dir_.path() / "productless.exe";
  testing_files::WriteFile(dir_.path() / "a.txt", "a");
  // Without an [uninstall] table the setup registers no product, and the build below needs no
  // --uninstaller either.
  testing_files::WriteFile(dir_.path() / "p.toml", "title = \"T\"\n[[file]]\nsource = \"a.txt\"\n");
  const RunResult built =
      Instkit({"build", U8(dir_.path() / "p.toml"), "-o", U8(productless), "--stub", INSTKIT_STUB});
  ASSERT_EQ(built.status, 0) << built.err;
  struct Case {
    fs::path setup;
    std::string message;
  };
  for (const Case& c : {Case{unpublished, "carries no [publish] table"},
                        Case{bare, "not a setup"},
                        Case{productless, "registers no product"},
                        Case{dir_.path() / "missing.exe", "missing.exe"}}) {
    const RunResult r = Instkit({"winget", U8(c.setup), "--url", url, "-o", U8(out)});
    EXPECT_EQ(r.status, 1);
    // The message has to begin with the path, so that a script running over several setups can
    // tell which one was refused.
    EXPECT_EQ(r.err.rfind("instkit: " + U8(c.setup) + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(PublishInfo, TheResourceReadsBackAndRefusesWhatItIsNot) {
  const PublishInfo info{"Acme.Tool", "MIT", "Ёжик: a tool."};
  const std::vector<std::uint8_t> bytes = EncodePublishInfo(info);
  EXPECT_EQ(DecodePublishInfo(bytes), info);
  // Empty texts are valid in the encoding; whether a field may be empty is not decided at this
  // level.
  EXPECT_EQ(DecodePublishInfo(EncodePublishInfo({})), PublishInfo{});
  // The bytes are a layout number, 1, and three texts, each after its length in two bytes, low
  // byte first. So the second entry has the wrong layout number, the third ends before the third
  // length, and the fourth promises 5 bytes but holds one.
  std::vector<std::vector<std::uint8_t>> bad = {{}, {2, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 5, 0, 'a'}};
  // From here on a valid encoding is spoiled in one place at a time, so each refusal has a single
  // cause.
  bad.push_back(bytes);
  bad.back()[0] = 2;  // another layout
  bad.push_back(bytes);
  bad.back().push_back(0);  // a byte after the last text
  bad.push_back(bytes);
  bad.back().pop_back();  // one short
  bad.push_back({1, 1, 0, 0xFF, 0, 0, 0, 0});  // no UTF-8
  for (const auto& b : bad) EXPECT_EQ(DecodePublishInfo(b), std::nullopt) << b.size();
}

}  // namespace
}  // namespace instkit::builder
