// What the builder writes about the product into the setup's and the uninstaller's own
// resources: the execution level of their application manifest, chosen from what the
// package writes, and the version resource; and the product's entry in the JSON report.

#include <gtest/gtest.h>

#include <sstream>

#include "base/text.h"
#include "builder/commands.h"
#include "builder/manifest/manifest.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/version_resource.h"
#include "builder/setup_writer.h"
#include "package/setup_options.h"
#include "run_instkit.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#undef FindResource  // the builder's, not the Win32 macro
#endif

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_files::ReadFile;
using testing_files::TempDir;
using testing_files::WriteFile;

// Feeds small manifests to the builder and checks the resulting plan, the bytes of the finished
// setup and the printed report. Rules that parsing alone settles go through the fixture's Parse;
// what must end up in a program goes through Build, which runs the real build command, after which
// the setup is read back directly or through extract, list and verify. Both assemble their text
// with Manifest, so line numbers in expected messages depend on its fixed four lines. Uninstall
// supplies the product table, and VersionOf and StringOf read version blocks from program bytes.
std::string TextOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A product with one file; each case adds its lines to the manifest.
class ProductResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip inside SetUp also keeps the test body from running. Parse and Build both hand the
    // stub on, so the fixture is of no use without it.
    if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
    WriteFile(dir_.path() / "a.txt", "alpha");
  }
  // The manifest: top-level keys, a title, the file, then extra tables (which start at
  // line 5 without top-level keys).
  static std::string Manifest(const std::string& extra, const std::string& top = "") {
    // Top-level keys must come first, because TOML assigns every key after a table header to that
    // table. The fixed part is four lines long, and each line in top pushes extra down by one.
    return top + "title = \"Acme Tool\"\nlog_folder = \"app\"\n[[file]]\nsource = \"a.txt\"\n" + extra;
  }
  BuildPlan Parse(const std::string& extra, const std::string& top = "") const {
    // The stub is passed here as the uninstaller, which the parser inspects when the manifest has
    // an [uninstall] table.
    return ParseManifest(Manifest(extra, top), dir_.path(), "m.toml", ManifestOptions{false, INSTKIT_STUB});
  }
  // Builds the setup; the stub stands in for the uninstaller.
  RunResult Build(const std::string& extra, const fs::path& setup, const std::string& stub = INSTKIT_STUB,
                  const std::string& top = "") const {
    const fs::path manifest = dir_.path() / "m.toml";
    // The manifest is rewritten on every call, so a test may build several times with different
    // keys in the same folder.
    WriteFile(manifest, Manifest(extra, top));
    // Both programs are named explicitly because Instkit is called without a stub folder, which
    // leaves the command nowhere to look for them.
    return Instkit({"build", PathToUtf8(manifest), "-o", PathToUtf8(setup), "--stub", stub, "--uninstaller",
                    INSTKIT_STUB});
  }
  TempDir dir_{"product"};
};

const std::string kUninstall = R"(
[uninstall]
id = "Acme.Tool"
scope = "SCOPE"
version = "2.1.0-beta"
publisher = "Acme Corp"
)";

// Swaps the placeholder in a copy of kUninstall for the given scope. The search is case-sensitive,
// so it passes over the key "scope" and finds the five capitals.
std::string Uninstall(const std::string& scope) {
  std::string text = kUninstall;
  return text.replace(text.find("SCOPE"), 5, scope);
}

// The level follows what the package writes; the first machine-wide place in the
// manifest is the reason, and execution_level overrides the rule. (The manifest's
// extra lines start at line 5.)
TEST_F(ProductResources, LevelFollowsWhatThePackageWrites) {
  // extra goes below the file table and top above the title. The reason is compared in full, line
  // number included.
  struct Case {
    std::string extra, top;
    ExecutionLevel level;
    std::string reason;
  };
  const std::string hklm = "[[key]]\nid = \"k\"\nparent = \"HKLM\"\npath = 'Software\\Acme'\n";
  const Case cases[] = {
      {"", "", ExecutionLevel::kAsInvoker, "nothing machine-wide"},
      {"[[key]]\nid = \"k\"\npath = 'Software\\Acme'\n" + Uninstall("user"), "", ExecutionLevel::kAsInvoker,
       "nothing machine-wide"},
      {"[[folder]]\nid = \"d\"\n", "default_folder = 'C:\\Users\\Public\\Acme'\n", ExecutionLevel::kAsInvoker,
       "nothing machine-wide"},
      {hklm, "", ExecutionLevel::kRequireAdministrator, "HKEY_LOCAL_MACHINE key \"Software\\Acme\", line 5"},
      // A key below a key: its path from the root.
      {"[[key]]\nid = \"c\"\nparent = \"HKCR\"\npath = '.acme'\n[[key]]\nid = \"o\"\nparent = \"c\"\npath = "
       "'shell'\n",
       "", ExecutionLevel::kRequireAdministrator, "HKEY_CLASSES_ROOT key \".acme\", line 5"},
      {"[[key]]\nid = \"u\"\nparent = \"HKU\"\npath = '.DEFAULT\\Acme'\n", "",
       ExecutionLevel::kRequireAdministrator, "HKEY_USERS key \".DEFAULT\\Acme\", line 5"},
      {"[[shortcut]]\nfolder = \"programs\"\nru = { name = \"Акме\", file = \"app/a.txt\" }\n"
       "en = { name = \"Acme\", file = \"app/a.txt\" }\n",
       "", ExecutionLevel::kRequireAdministrator, "shortcut \"Acme\" in the all-users Start menu, line 5"},
      {"[[folder]]\nid = \"pub\"\nparent = \"desktop\"\npath = 'Acme'\n", "",
       ExecutionLevel::kRequireAdministrator, "folder \"pub\" in the all-users desktop, line 5"},
      {"[[file]]\nsource = \"a.txt\"\nfolder = \"desktop\"\nname = \"b.txt\"\n", "",
       ExecutionLevel::kRequireAdministrator, "file \"b.txt\" in the all-users desktop, line 5"},
      {"", "\ndefault_folder = 'D:\\program files (x86)\\Acme'\n", ExecutionLevel::kRequireAdministrator,
       "default_folder in Program Files, line 2"},
      {Uninstall("machine"), "", ExecutionLevel::kRequireAdministrator,
       "[uninstall] scope = \"machine\", line 8"},
      // A machine-wide product's Path entries, file types and URL protocols are the
      // machine's; so are the known places outside the user's profile.
      {"[[path]]\nfolder = \"app\"\n", "", ExecutionLevel::kRequireAdministrator,
       "folder \"app\" added to the machine's Path, line 5"},
      {"[[file]]\nid = \"exe\"\nsource = \"a.txt\"\nname = \"e.exe\"\n[[file_type]]\nextension = \".acme\"\nprog_id = \"Acme.Doc\"\nopen = \"exe\"\n", "",
       ExecutionLevel::kRequireAdministrator, "file type \".acme\" in the machine's classes, line 9"},
      {"[[file]]\nid = \"exe\"\nsource = \"a.txt\"\nname = \"e.exe\"\n[[url_protocol]]\nscheme = \"acme\"\nopen = \"exe\"\n", "", ExecutionLevel::kRequireAdministrator,
       "URL protocol \"acme\" in the machine's classes, line 9"},
      {"[[folder]]\nid = \"data\"\nparent = \"common_appdata\"\npath = 'Acme'\n", "",
       ExecutionLevel::kRequireAdministrator, "folder \"data\" in {common_appdata}, line 5"},
      {"[[file]]\nsource = \"a.txt\"\nfolder = \"program_files\"\nname = \"b.txt\"\n", "",
       ExecutionLevel::kRequireAdministrator, "file \"b.txt\" in {program_files}, line 5"},
      // For the user alone they are the user's.
      {"[[path]]\nfolder = \"app\"\n" + Uninstall("user"), "", ExecutionLevel::kAsInvoker, "nothing machine-wide"},
      // The earliest place is named, whatever the order in which the parts are read.
      {"[[shortcut]]\nfolder = \"desktop\"\nru = { name = \"A\", file = \"app/a.txt\" }\n"
       "en = { name = \"A\", file = \"app/a.txt\" }\n" +
           hklm,
       "", ExecutionLevel::kRequireAdministrator, "shortcut \"A\" in the all-users desktop, line 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top + c.extra);
    const BuildPlan plan = Parse(c.extra, c.top);
    EXPECT_EQ(plan.executionLevel.level, c.level);
    EXPECT_EQ(plan.executionLevel.reason, c.reason);
  }
}

TEST_F(ProductResources, ExecutionLevelKeyForcesEither) {
  // Puts the top-level text first, since that is what these cases vary.
  auto parse = [&](const std::string& top, const std::string& extra) { return Parse(extra, top); };
  // scope = "machine" alone would demand requireAdministrator, so asInvoker here proves that the
  // key wins over the rule.
  const BuildPlan user = parse("execution_level = \"user\"\n", Uninstall("machine"));
  EXPECT_EQ(user.executionLevel.level, ExecutionLevel::kAsInvoker);
  EXPECT_EQ(user.executionLevel.reason, "forced by execution_level, line 1");
  const BuildPlan admin = parse("\nexecution_level = \"admin\"\n", "");
  EXPECT_EQ(admin.executionLevel.level, ExecutionLevel::kRequireAdministrator);
  EXPECT_EQ(admin.executionLevel.reason, "forced by execution_level, line 2");

  // One value is an unknown word, the other has the wrong type; both must be refused at the same
  // place.
  for (const char* bad : {"execution_level = \"root\"\n", "execution_level = true\n"}) {
    try {
      parse(bad, "");
      // Reached only when parsing did not throw; without it an accepted bad value would pass
      // silently.
      ADD_FAILURE() << bad << " was taken";
    } catch (const ManifestError& e) {
      // Asserted rather than expected, because the next lines index the first diagnostic.
      ASSERT_EQ(e.diagnostics().size(), 1u) << e.what();
      EXPECT_EQ(e.diagnostics()[0].line, 1u);
      // The column is that of the value: "execution_level" takes 15 characters and " = " three, so
      // the value starts at 19.
      EXPECT_EQ(e.diagnostics()[0].column, 19u);
      EXPECT_NE(std::string(e.what()).find("execution_level"), std::string::npos) << e.what();
    }
  }
}

// The version is the top-level one or the [uninstall] table's; given both, they agree.
TEST_F(ProductResources, OneVersionForTheProduct) {
  auto parse = [&](const std::string& top, const std::string& uninstall) { return Parse(uninstall, top); };
  std::string noVersion = Uninstall("user");
  // Cuts from "version" up to "publisher", which removes exactly the version line and its line
  // break.
  noVersion.erase(noVersion.find("version"), noVersion.find("publisher") - noVersion.find("version"));
  // Either table may supply the version, equal texts in both are accepted, and a manifest with
  // neither has none.
  EXPECT_EQ(parse("version = \"3.0\"\n", noVersion).product.version, u"3.0");
  EXPECT_EQ(parse("version = \"2.1.0-beta\"\n", Uninstall("user")).product.version, u"2.1.0-beta");
  EXPECT_EQ(parse("", "").product.version, std::nullopt);
  // A version is required once [uninstall] exists, though not without it, and one made only of a
  // space counts as empty.
  for (const auto& [top, uninstall, message] :
       {std::tuple<std::string, std::string, std::string>{"version = \"3.0\"\n", Uninstall("user"),
                                                          "differs from the top-level \"version\" (line 1)"},
        {"", noVersion, "missing \"version\""},
        {"version = \" \"\n", "", "\"version\" is empty"}}) {
    try {
      parse(top, uninstall);
      ADD_FAILURE() << top << uninstall;
    } catch (const ManifestError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// Throws when the version resource is missing, since gtest's ASSERT macros cannot be used in a
// function that returns a value; the exception still fails the test. The list stays in a local
// because block points into it.
VersionInfo VersionOf(const Bytes& image) {
  const ResourceList resources = ReadResources(image);
  const Resource* block = FindResource(resources, MakeId(kRtVersion), MakeId(1));
  if (block == nullptr) throw Failure("no version resource");
  return ReadVersionInfo(block->data);
}

// Returns a copy, as the string that Find points to dies with info. nullopt means the name is
// absent, which differs from a string that is present but empty.
std::optional<std::u16string> StringOf(const Bytes& image, std::u16string_view name) {
  const VersionInfo info = VersionOf(image);
  const std::u16string* value = info.Find(name);
  return value ? std::optional(*value) : std::nullopt;
}

// build stamps the setup and the uninstaller inside it alike, says which level and why,
// and list --json reports the product's entry.
TEST_F(ProductResources, SetupAndUninstallerCarryTheProduct) {
  const fs::path setup = dir_.path() / "setup.exe";
  const RunResult build = Build(Uninstall("machine"), setup);
  ASSERT_EQ(build.status, 0) << build.err;
  // rfind with position 0 matches only at the very start, so the level must be the first line
  // printed.
  EXPECT_EQ(
      build.out.rfind("execution level: requireAdministrator ([uninstall] scope = \"machine\", line 8)\n", 0),
      0u)
      << build.out;
  const Bytes image = ReadFile(setup);
  ASSERT_EQ(Instkit({"extract", PathToUtf8(setup), "-o", PathToUtf8(dir_.path() / "x")}).status, 0);
  // The uninstaller travels inside the package, so its bytes can be had only after extracting the
  // setup.
  const Bytes uninstaller = ReadFile(dir_.path() / "x" / "app" / "uninstall.exe");

  const Bytes stub = ReadFile(INSTKIT_STUB);
  const VersionInfo stubInfo = VersionOf(stub);
  // The tuples hold references to image and uninstaller, which avoids copying whole programs; both
  // vectors outlive the loop.
  for (const auto& [program, description, file] :
       {std::tuple<const Bytes&, std::u16string, std::u16string>{image, u"Acme Tool Setup", u"setup.exe"},
        {uninstaller, u"Acme Tool Uninstall", u"uninstall.exe"}}) {
    EXPECT_EQ(RequestedExecutionLevel(program), "requireAdministrator");
    const VersionInfo info = VersionOf(program);
    // The numbers drop the suffix of "2.1.0-beta", while the FileVersion and ProductVersion
    // strings below keep it.
    EXPECT_EQ(info.fileVersion, (std::array<std::uint16_t, 4>{2, 1, 0, 0}));
    EXPECT_EQ(info.productVersion, info.fileVersion);
    // Fields the manifest does not set, such as the target system and language, carry over from
    // the stub.
    EXPECT_EQ(info.fileOs, stubInfo.fileOs);
    EXPECT_EQ(info.language, stubInfo.language);
    // Only the description and file name differ between the two programs. InternalName is the file
    // name less its four-character ".exe": "setup.exe" becomes "setup".
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u"FileDescription", description}, {u"ProductName", u"Acme Tool"},
        {u"FileVersion", u"2.1.0-beta"},   {u"ProductVersion", u"2.1.0-beta"},
        {u"CompanyName", u"Acme Corp"},    {u"InternalName", file.substr(0, file.size() - 4)},
        {u"OriginalFilename", file},
    };
    // A missing string compares as "(none)", so it fails with its name instead of dereferencing
    // null.
    for (const auto& [name, value] : expected)
      EXPECT_EQ(info.Find(name) ? *info.Find(name) : u"(none)", value) << Utf16ToUtf8(name);
  }
  // Nothing of the manifest but its level changed.
  const ResourceList stubResources = ReadResources(stub), setupResources = ReadResources(image);
  const Resource* before = FindResource(stubResources, MakeId(kRtManifest), MakeId(1));
  const Resource* after = FindResource(setupResources, MakeId(kRtManifest), MakeId(1));
  ASSERT_TRUE(before && after);
  std::string expectedXml = TextOf(before->data);
  // Builds the expected XML from the stub's own, so any other changed byte shows up. The stub's
  // manifest must contain "asInvoker"; otherwise find returns npos and replace throws.
  expectedXml.replace(expectedXml.find("asInvoker"), 9, "requireAdministrator");
  EXPECT_EQ(TextOf(after->data), expectedXml);

  const RunResult json = Instkit({"list", "--json", PathToUtf8(setup)});
  ASSERT_EQ(json.status, 0) << json.out;
  // The fragment spans several members, so it fixes their order and that nothing stands between
  // them, not just their values.
  EXPECT_NE(json.out.find(R"("uninstall_log":true,"uninstall":{"id":"Acme.Tool","scope":"machine",)"
                          R"("display_name":"Acme Tool","version":"2.1.0-beta","publisher":"Acme Corp"},)"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"("execution_level":"requireAdministrator")"), std::string::npos) << json.out;
}

// protect_install_folder travels in the setup's own "SETUPOPTIONS" resource; the
// package the setup carries is the same byte for byte whatever the choice.
TEST_F(ProductResources, InstallFolderProtectionTravelsBesideThePackage) {
  // Without the key the folder is protected, so the first two cases must agree.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"protect_install_folder = true\n", true},
      {"protect_install_folder = false\n", false},
  };
  std::vector<Bytes> packages;
  for (const auto& [top, protect] : cases) {
    SCOPED_TRACE(top);
    // The path is the same on every pass, so only the option can make the packages differ.
    const fs::path setup = dir_.path() / "setup.exe";
    const RunResult build = Build("", setup, INSTKIT_STUB, top);
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(Parse("", top).protectInstallFolder, protect);
    const Bytes image = ReadFile(setup);
    const std::optional<Bytes> options = FindSetupOptions(image);
    ASSERT_TRUE(options.has_value());
    // Only the first option is given, so this also requires the downgrade rule to be stored at its
    // default.
    EXPECT_EQ(*options, package::EncodeSetupOptions({protect}));
    EXPECT_EQ(package::DecodeSetupOptions(*options).protectInstallFolder, protect);
    // A missing package becomes an empty vector here, and the check after the loop catches it.
    packages.push_back(FindInstallData(image).value_or(Bytes{}));
  }
  // Without this, three setups lacking any package would compare equal and pass.
  EXPECT_FALSE(packages[0].empty());
  EXPECT_EQ(packages[1], packages[0]);
  EXPECT_EQ(packages[2], packages[0]);
  // A stub has none of its own: such a setup protects (DecodeSetupOptions' default).
  EXPECT_FALSE(FindSetupOptions(ReadFile(INSTKIT_STUB)).has_value());
}

// [uninstall] downgrade travels in the same resource, and `list --json` reports it
// beside the product's version; the package stays the same.
TEST_F(ProductResources, DowngradeRuleTravelsBesideThePackageAndIsListed) {
  std::vector<Bytes> packages;
  // The line is appended after Uninstall's last key, so it lands inside the [uninstall] table. An
  // empty line tests the default, which refuses a downgrade.
  for (const auto& [line, allow] : {std::pair<std::string, bool>{"", false}, {"downgrade = \"allow\"\n", true}}) {
    SCOPED_TRACE(line);
    const fs::path setup = dir_.path() / "setup.exe";
    const RunResult build = Build(Uninstall("machine") + line, setup);
    ASSERT_EQ(build.status, 0) << build.err;
    const Bytes image = ReadFile(setup);
    const std::optional<Bytes> options = FindSetupOptions(image);
    ASSERT_TRUE(options.has_value());
    // The first option is the folder protection, true because the manifest does not mention it;
    // the second is the downgrade rule.
    EXPECT_EQ(*options, package::EncodeSetupOptions({true, allow}));
    packages.push_back(FindInstallData(image).value_or(Bytes{}));
    const RunResult json = Instkit({"list", "--json", PathToUtf8(setup)});
    ASSERT_EQ(json.status, 0) << json.out;
    // The rule must follow directly after the closing brace of the "uninstall" object, so it is a
    // member beside it, not inside it.
    EXPECT_NE(json.out.find(std::string(R"("version":"2.1.0-beta","publisher":"Acme Corp"},"downgrade":")") +
                            (allow ? "allow" : "refuse") + "\","),
              std::string::npos)
        << json.out;
  }
  EXPECT_FALSE(packages[0].empty());
  EXPECT_EQ(packages[1], packages[0]);
}

// Without [uninstall] or version: the title names the product, the stub's numbers
// stay, no company is claimed; the member "uninstall" is left out of the report.
TEST_F(ProductResources, WithoutUninstallTheTitleNamesTheProduct) {
  const fs::path setup = dir_.path() / "setup.exe";
  const RunResult build = Build("", setup);
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.out.rfind("execution level: asInvoker (nothing machine-wide)\n", 0), 0u) << build.out;
  const Bytes image = ReadFile(setup);
  const VersionInfo info = VersionOf(image);
  // Compared with the stub's own numbers rather than literals, so the test holds if the stub's
  // version changes.
  EXPECT_EQ(info.fileVersion, VersionOf(ReadFile(INSTKIT_STUB)).fileVersion);
  EXPECT_EQ(StringOf(image, u"ProductName"), u"Acme Tool");
  // nullopt requires the string to be absent; an empty CompanyName would fail.
  EXPECT_EQ(StringOf(image, u"CompanyName"), std::nullopt);
  EXPECT_EQ(RequestedExecutionLevel(image), "asInvoker");
  const RunResult json = Instkit({"verify", "--json", PathToUtf8(setup)});
  // The closing quote and colon belong to the search text, so the separate member "uninstall_log"
  // does not match.
  EXPECT_EQ(json.out.find("\"uninstall\":"), std::string::npos) << json.out;

  // A top-level version fills the numbers.
  WriteFile(dir_.path() / "m.toml", Manifest("", "version = \"3.2\"\n"));
  // No --uninstaller is given: this manifest has no [uninstall] table, and the build must succeed
  // without one.
  ASSERT_EQ(
      Instkit({"build", PathToUtf8(dir_.path() / "m.toml"), "-o", PathToUtf8(setup), "--stub", INSTKIT_STUB})
          .status,
      0);
  // The parts that "3.2" leaves out become zero.
  EXPECT_EQ(VersionOf(ReadFile(setup)).productVersion, (std::array<std::uint16_t, 4>{3, 2, 0, 0}));
}

// A stub without an application manifest cannot carry the level: refused by name,
// nothing written.
TEST_F(ProductResources, StubWithoutManifestIsRefused) {
  const fs::path setup = dir_.path() / "setup.exe";
  const RunResult build = Build("", setup, INSTKIT_STUB_PLAIN);
  EXPECT_EQ(build.status, 1);
  EXPECT_NE(build.err.find("stub " + std::string(INSTKIT_STUB_PLAIN) + ": it has no application manifest"),
            std::string::npos)
      << build.err;
  // The refusal must come before any output, so not even a partial setup may remain.
  EXPECT_FALSE(fs::exists(setup));

  // The same for the uninstaller, as a mistake of the [uninstall] table.
  try {
    // Only the uninstaller lacks a manifest here, and parsing alone must notice it, before any
    // build.
    ParseManifest(Manifest(Uninstall("user")), dir_.path(), "m.toml",
                  ManifestOptions{false, INSTKIT_STUB_PLAIN});
    ADD_FAILURE() << "an uninstaller without a manifest was taken";
  } catch (const ManifestError& e) {
    // Position 6:1 is the [uninstall] header: four fixed lines, then the blank line that opens
    // kUninstall.
    EXPECT_NE(
        std::string(e.what()).find("m.toml:6:1: error: the uninstaller " + std::string(INSTKIT_STUB_PLAIN) +
                                   ": it has no application manifest"),
        std::string::npos)
        << e.what();
  }
}

#ifdef _WIN32
// Windows' own reader of version resources sees what the builder wrote.
TEST_F(ProductResources, WindowsReadsTheVersionResource) {
  const fs::path setup = dir_.path() / "setup.exe";
  ASSERT_EQ(Build(Uninstall("user"), setup).status, 0);
  ASSERT_EQ(Instkit({"extract", PathToUtf8(setup), "-o", PathToUtf8(dir_.path() / "x")}).status, 0);
  for (const auto& [file, description] :
       {std::pair<fs::path, std::wstring>{setup, L"Acme Tool Setup"},
        {dir_.path() / "x" / "app" / "uninstall.exe", L"Acme Tool Uninstall"}}) {
    SCOPED_TRACE(file.string());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> data(size);
    // VerQueryValueW hands out pointers into this buffer, so data must live until the last string
    // has been compared.
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, data.data()));
    void* value = nullptr;
    UINT length = 0;
    // The path "\\" selects the root block, whose value is the fixed numeric part.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two parts, the higher one in the upper word: 2.1 becomes 0x00020001, and
    // the remaining 0.0 leaves the LS half zero.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Each translation is a pair of 16-bit words, language then code page, so four bytes mean
    // exactly one.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"ProductName", L"Acme Tool"}, {L"ProductVersion", L"2.1.0-beta"}, {L"FileVersion", L"2.1.0-beta"},
        {L"CompanyName", L"Acme Corp"}, {L"FileDescription", description},
    };
    for (const auto& [name, expected] : strings) {
      // The table name is that same pair in hexadecimal: language 0409, then code page 1200, which
      // is 04B0. Were the two to disagree, Windows would not find the strings.
      const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
      ASSERT_TRUE(VerQueryValueW(data.data(), path.c_str(), &value, &length)) << path;
      // The value is read up to its terminating null, so a string written without one would not
      // compare equal.
      EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), expected) << path;
    }
  }
}
#endif

}  // namespace
}  // namespace instkit::builder
