// The manifest's [uninstall] table and value kind 7, read by the builder: the
// uninstaller file with the product's icon, the Add/Remove Programs key and its values,
// the mistakes it refuses, and the package round trip of what it adds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "builder/manifest/manifest.h"
#include "builder/manifest/manifest_diagnostics.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/product_stamp.h"
#include "builder/setup_writer.h"
#include "package/format2.h"
#include "package/package_validator.h"
#include "records/tables.h"

#ifndef INSTKIT_TEST_PE
#error "INSTKIT_TEST_PE names a Windows executable to use as the uninstaller"
#endif

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using package::PackageValue;

std::vector<std::uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UninstallTable : public ::testing::Test {
 protected:
  UninstallTable() {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "a.txt", std::ios::binary) << std::string(3000, 'a');
    fs::copy_file(fs::path(INSTKIT_ICON), dir_ / "icon.ico", fs::copy_options::overwrite_existing);
    options_.uninstaller = INSTKIT_TEST_PE;
  }
  ~UninstallTable() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BuildPlan Parse(const std::string& text) { return ParseManifest(text, dir_, "m.toml", options_); }
  // The messages of the errors a manifest gives; empty when it builds.
  std::vector<std::string> Errors(const std::string& text) {
    try {
      Parse(text);
    } catch (const ManifestError& e) {
      std::vector<std::string> messages;
      for (const Diagnostic& d : e.diagnostics()) {
        if (d.severity == Severity::kError) messages.push_back(d.message);
      }
      return messages;
    }
    return {};
  }

  fs::path dir_ = fs::temp_directory_path() / ("instkit_uninstall_table_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ManifestOptions options_;
};

const std::string kManifest = R"(
title = "Acme Tool"
icon = "icon.ico"
log_folder = "bin"
[[folder]]
id = "bin"
path = 'Program\Bin'
[[file]]
source = "a.txt"
folder = "app"
[uninstall]
id = "Acme.Tool"
scope = "machine"
version = "2.1.0"
publisher = "Acme Corp"
url = "https://example.org"
)";

TEST_F(UninstallTable, AddsTheUninstallerAndTheKeyWithEveryValue) {
  const BuildPlan plan = Parse(kManifest);
  ASSERT_EQ(plan.body.files.size(), 2u);
  const package::PackageFile& program = plan.body.files[1];
  EXPECT_EQ(program.name, u"uninstall.exe");
  EXPECT_EQ(program.folder, 3);  // the log folder "bin"
  // The uninstaller carries the product's icon as its MAINICON, and the setup's level
  // and the product's version resource.
  ASSERT_EQ(plan.generated.count(1), 1u);
  const std::vector<std::uint8_t>& bytes = plan.generated.at(1);
  EXPECT_EQ(program.size, static_cast<std::int64_t>(bytes.size()));
  ResourceList expected = ReadResources(Read(INSTKIT_TEST_PE));
  SetIconGroup(expected, MakeName(u"MAINICON"), Read(dir_ / "icon.ico"));
  StampProduct(expected, plan.product, ExecutionLevel::kRequireAdministrator, ProgramRole::kUninstaller);
  ResourceList got = ReadResources(bytes);
  SortResources(expected);
  SortResources(got);
  EXPECT_EQ(got, expected);

  // The list of products is listed without the flag (an uninstall never removes it), the
  // product's own key below it with the flag.
  ASSERT_EQ(plan.body.keys.size(), 2u);
  EXPECT_EQ(plan.body.keys[0],
            (package::PackageKey{u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 3, 0}));
  EXPECT_EQ(plan.body.keys[1], (package::PackageKey{u"Acme.Tool", 5, 1}));
  EXPECT_EQ(kRootKeys[3].name, "HKEY_LOCAL_MACHINE");
  const std::uint32_t kilobytes = static_cast<std::uint32_t>((3000 + bytes.size() + 1023) / 1024);
  const std::vector<PackageValue> values = {
      {u"DisplayName", 6, 6, u"Acme Tool", 0},
      {u"DisplayVersion", 6, 6, u"2.1.0", 0},
      {u"Publisher", 6, 6, u"Acme Corp", 0},
      {u"URLInfoAbout", 6, 6, u"https://example.org", 0},
      {u"InstallLocation", 6, 3, u"", 0},
      {u"DisplayIcon", 6, 4, u"Program\\Bin\\uninstall.exe", 0},
      {u"UninstallString", 6, 7, u"\"", 0, u"Program\\Bin\\uninstall.exe\""},
      {u"QuietUninstallString", 6, 7, u"\"", 0, u"Program\\Bin\\uninstall.exe\" /S"},
      {u"EstimatedSize", 6, 5, u"", kilobytes},
      {u"NoModify", 6, 5, u"", 1},
      {u"NoRepair", 6, 5, u"", 1},
  };
  EXPECT_EQ(plan.body.values, values);
  EXPECT_EQ(plan.header.totalSize, static_cast<std::int64_t>(3000 + bytes.size()));

  // What the builder writes, the stub's reader reads back whole and sound.
  const package::Package2Check check = package::ValidatePackage2(CompressPackage(plan, 1));
  ASSERT_FALSE(check.fault.has_value()) << check.fault->message;
  EXPECT_EQ(check.package.tables.body.files, plan.body.files);
  EXPECT_EQ(check.package.tables.body.keys, plan.body.keys);
  EXPECT_EQ(check.package.tables.body.values, plan.body.values);
}

TEST_F(UninstallTable, UserScopeAndDefaultsWithoutUrlOrIcon) {
  std::string text = kManifest;
  text.replace(text.find("icon = \"icon.ico\"\n"), 18, "");
  text.replace(text.find("scope = \"machine\""), 17, "scope = \"user\"\ndisplay_name = \"Acme 2\"");
  text.replace(text.find("url = \"https://example.org\"\n"), 28, "");
  const BuildPlan plan = Parse(text);
  EXPECT_EQ(plan.body.keys.at(0).parent, 2);  // HKEY_CURRENT_USER
  EXPECT_EQ(kRootKeys[2].name, "HKEY_CURRENT_USER");
  ASSERT_EQ(plan.body.values.size(), 10u);
  EXPECT_EQ(plan.body.values[0].textData, u"Acme 2");
  EXPECT_EQ(plan.body.values[3].name, u"InstallLocation");
  // Without an icon the uninstaller keeps its own; a user's product asks for no rights.
  ResourceList expected = ReadResources(Read(INSTKIT_TEST_PE));
  StampProduct(expected, plan.product, ExecutionLevel::kAsInvoker, ProgramRole::kUninstaller);
  EXPECT_EQ(ReadResources(plan.generated.at(1)), expected);
}

TEST_F(UninstallTable, RefusesWhatCannotWork) {
  struct Case {
    std::string from, to, error;
  };
  const std::vector<Case> cases = {
      {"log_folder = \"bin\"\n", "", "[uninstall] needs \"log_folder\""},
      {"log_folder = \"bin\"", "log_folder = \"programs\"", "\"log_folder\" must be \"app\" or a folder below it"},
      {"scope = \"machine\"", "scope = \"everyone\"", "\"scope\" is \"machine\", \"user\" or \"either\""},
      {"scope = \"machine\"", "scope = \"machine\"\ndefault_scope = \"user\"", "\"default_scope\" needs scope = \"either\""},
      {"id = \"Acme.Tool\"", "id = 'Acme\\Tool'", "uninstall id"},
      {"id = \"Acme.Tool\"\n", "", "\"id\""},
      {"version = \"2.1.0\"\n", "", "\"version\""},
      {"url = \"https://example.org\"", "url = \"x\"\nhomepage = \"y\"", "unknown key \"homepage\""},
      {"source = \"a.txt\"\nfolder = \"app\"", "source = \"a.txt\"\nfolder = \"bin\"\nname = \"Uninstall.EXE\"",
       "takes the place of the uninstaller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = kManifest;
    text.replace(text.find(c.from), c.from.size(), c.to);
    const std::vector<std::string> errors = Errors(text);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find(c.error), std::string::npos) << errors.front();
  }
  options_.uninstaller = dir_ / "missing.exe";
  const std::vector<std::string> missing = Errors(kManifest);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("missing.exe"), std::string::npos) << missing[0];
  options_.uninstaller.clear();
  EXPECT_FALSE(Errors(kManifest).empty());
  // Without [uninstall] the uninstaller is not needed at all.
  EXPECT_TRUE(Errors("title = \"T\"\nlog_folder = \"app\"\n").empty());
}

// A product for the user alone: no administrator rights, the user's programs folder by
// default, the scope in the package; and everything such a manifest would write outside
// the user's profile and HKEY_CURRENT_USER refused where it stands.
TEST_F(UninstallTable, AUserScopeStaysInTheProfileAndTheUsersKeys) {
  std::string user = kManifest;
  user.replace(user.find("scope = \"machine\""), 17, "scope = \"user\"");
  const BuildPlan plan = Parse(user);
  EXPECT_EQ(plan.executionLevel.level, ExecutionLevel::kAsInvoker);
  EXPECT_EQ(plan.header.defaultFolder, u"{user_programs}\\Acme Tool");
  EXPECT_EQ(plan.scope, (package::PackageScope{package::ScopeKind::User, package::ScopeSide::User, false}));
  const std::vector<std::uint8_t> package = CompressPackage(plan, 1);
  EXPECT_EQ(package::ReadPackage2Scope(package::ReadPackage2Head(package), package), plan.scope);

  std::string either = kManifest;
  either.replace(either.find("scope = \"machine\""), 17,
                 "scope = \"either\"\ndefault_scope = \"machine\"\nside_by_side = true");
  const BuildPlan both = Parse(either);
  EXPECT_EQ(both.scope, (package::PackageScope{package::ScopeKind::Either, package::ScopeSide::Machine, true}));
  EXPECT_EQ(both.executionLevel.level, ExecutionLevel::kAsInvoker);
  EXPECT_EQ(both.body.keys.at(0).parent, 2);  // the scope's root, HKEY_CURRENT_USER in the package

  // Top-level keys go in from line 2; tables just before kManifest's "[uninstall]", which
  // stands on line 11.
  const auto withTables = [](std::string text, const std::string& add) {
    return text.insert(text.find("[uninstall]"), add);
  };
  struct Case {
    std::string add;
    bool table;
    unsigned line, column;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[[key]]\nid = \"k\"\nparent = \"HKLM\"\npath = 'Software\\Acme'\n", true, 11, 1,
       "key \"Software\\Acme\" under HKEY_LOCAL_MACHINE is outside HKEY_CURRENT_USER"},
      {"[[value]]\nkey = \"HKCR\"\nname = \"x\"\nkind = \"number\"\nnumber = 1\n", true, 11, 1,
       "value \"x\" of HKEY_CLASSES_ROOT is outside HKEY_CURRENT_USER"},
      {"[[folder]]\nid = \"shared\"\nparent = \"common_appdata\"\n", true, 13, 10,
       "nothing goes to \"common_appdata\", outside the user's profile"},
      {"default_folder = 'C:\\Program Files\\Acme'\n", false, 2, 18, "\"default_folder\" lies where only an administrator"},
      {"default_folder = '{program_files}\\Acme'\n", false, 2, 18, "\"default_folder\" lies where only an administrator"},
      {"execution_level = \"admin\"\n", false, 2, 19, "does not go with scope = \"user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    std::string text = user;
    if (c.table) {
      text = withTables(text, c.add);
    } else {
      text.insert(1, c.add);
    }
    try {
      Parse(text);
      ADD_FAILURE() << "built";
    } catch (const ManifestError& e) {
      ASSERT_FALSE(e.diagnostics().empty());
      const Diagnostic& d = e.diagnostics().front();
      EXPECT_NE(d.message.find(c.error), std::string::npos) << d.message;
      EXPECT_EQ(d.line, c.line) << d.message;
      EXPECT_EQ(d.column, c.column) << d.message;
    }
  }
  // The user's own places build; Program Files and ProgramData do so for all users.
  const std::string placed =
      withTables(user, "[[folder]]\nid = \"cfg\"\nparent = \"appdata\"\npath = \"Acme\"\n[[file]]\nsource = \"a.txt\"\n"
                       "folder = \"cfg\"\nname = \"b.txt\"\n");
  EXPECT_TRUE(Errors(placed).empty());
  const std::string machine = withTables(kManifest, "[[folder]]\nid = \"shared\"\nparent = \"common_appdata\"\n");
  EXPECT_TRUE(Errors(machine).empty());
  std::string format1 = user;
  format1.insert(1, "format = 1\n");
  ASSERT_FALSE(Errors(format1).empty());
  EXPECT_NE(Errors(format1).front().find("needs format 2"), std::string::npos);
}

// An "either" product's default folder: left out, the user's programs folder, which the
// setup turns into Program Files for all users; {user_programs} and {program_files} are
// each other's counterparts and build; any other place is proposed in both scopes as
// written (a warning says so for a folder in a profile); what only an administrator may
// write and has no counterpart is refused, as for a user's product.
TEST_F(UninstallTable, AnEitherDefaultFolderIsTheScopesPairOrTheFolderAsWritten) {
  std::string either = kManifest;
  either.replace(either.find("scope = \"machine\""), 17, "scope = \"either\"");
  EXPECT_EQ(Parse(either).header.defaultFolder, u"{user_programs}\\Acme Tool");
  struct Case {
    std::string folder;
    std::string error;    // empty: it builds
    std::string warning;  // empty: without a warning on its line
  };
  const std::vector<Case> cases = {
      {"{user_programs}\\Acme", "", ""},
      {"{program_files}\\Acme", "", ""},
      {"{local_appdata}\\Acme", "", "is proposed for all users too"},
      {"D:\\Apps\\Acme", "", "lies outside the user's profile"},
      {"{common_appdata}\\Acme", "lies where only an administrator may write", ""},
      {"C:\\Program Files\\Acme", "lies where only an administrator may write", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string text = std::string(either).insert(1, "default_folder = '" + c.folder + "'\n");
    const std::vector<std::string> errors = Errors(text);
    if (!c.error.empty()) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
      continue;
    }
    ASSERT_TRUE(errors.empty()) << errors.front();
    const BuildPlan plan = Parse(text);
    EXPECT_EQ(Utf16ToUtf8(plan.header.defaultFolder), c.folder);
    const auto onLine = std::find_if(plan.warnings.begin(), plan.warnings.end(),
                                     [](const Diagnostic& d) { return d.line == 2; });
    if (c.warning.empty()) {
      EXPECT_EQ(onLine, plan.warnings.end()) << onLine->message;
    } else {
      ASSERT_NE(onLine, plan.warnings.end());
      EXPECT_NE(onLine->message.find(c.warning), std::string::npos) << onLine->message;
    }
  }
}

// Whether the setup may replace a newer installed version: refused unless allowed; the
// rule goes beside the package, which stays the same.
TEST_F(UninstallTable, DowngradeIsRefusedUnlessAllowed) {
  const auto with = [](const std::string& line) {
    std::string text = kManifest;
    return text.replace(text.find("publisher = "), 0, line);
  };
  const BuildPlan plain = Parse(kManifest);
  EXPECT_FALSE(plain.allowDowngrade);
  EXPECT_FALSE(Parse(with("downgrade = \"refuse\"\n")).allowDowngrade);
  const BuildPlan allowing = Parse(with("downgrade = \"allow\"\n"));
  EXPECT_TRUE(allowing.allowDowngrade);
  EXPECT_EQ(allowing.body.values, plain.body.values);
  for (const char* bad : {"downgrade = \"yes\"\n", "downgrade = \"Allow\"\n", "downgrade = true\n"}) {
    const std::vector<std::string> errors = Errors(with(bad));
    ASSERT_FALSE(errors.empty()) << bad;
    EXPECT_NE(errors.front().find("downgrade"), std::string::npos) << errors.front();
  }
}

// [publish]: what a listing says of the product. It needs [uninstall], each mistake names
// its line and column, and it stays out of the package.
TEST_F(UninstallTable, PublishTableIsCheckedAndKeptOutOfThePackage) {
  const std::string publish = "[publish]\nlicense = \"MIT\"\nshort_description = \"A tool.\"\n";
  const BuildPlan plan = Parse(kManifest + publish);
  ASSERT_TRUE(plan.publish);
  EXPECT_EQ(*plan.publish, (PublishInfo{"", "MIT", "A tool."}));
  const BuildPlan without = Parse(kManifest);
  EXPECT_FALSE(without.publish);
  EXPECT_EQ(plan.body.values, without.body.values);
  EXPECT_EQ(Parse(kManifest + publish + "identifier = \"Acme.Tools.Tool\"\n").publish->identifier, "Acme.Tools.Tool");

  // Lines from [publish] (line p); columns where the value starts.
  const unsigned p = static_cast<unsigned>(std::count(kManifest.begin(), kManifest.end(), '\n')) + 1;
  struct Case {
    std::string text;  // after kManifest
    unsigned line, column;
    std::string message;
  };
  const std::string license = "license = \"MIT\"\n", description = "short_description = \"A tool.\"\n";
  const std::vector<Case> cases = {
      {"[publish]\n" + license, p, 1, "missing key \"short_description\" in [publish]"},
      {"[publish]\nlicense = \"GP\"\n" + description, p + 1, 11, "\"license\" holds 2 characters; from 3 to 512"},
      {"[publish]\n" + license + "short_description = \"Ёж\"\n", p + 2, 21, "holds 2 characters; from 3 to 256"},
      {"[publish]\nlicense = 3\n" + description, p + 1, 11, "\"license\" must be a text"},
      {"[publish]\n" + license + description + "colour = 1\n", p + 3, 1, "unknown key \"colour\" in [publish]"},
      {"[publish]\n" + license + description + "identifier = \"Acme\"\n", p + 3, 14, "is not PUBLISHER.NAME"},
      {"[publish]\n" + license + description + "identifier = \"Acme..Tool\"\n", p + 3, 14, "has an empty part"},
      {"[publish]\n" + license + description + "identifier = \"Acme.To ol\"\n", p + 3, 14, "holds a blank"},
      {"[publish]\n" + license + description + "identifier = \"Acme.Tool:2\"\n", p + 3, 14, "holds a blank"},
      {"[publish]\n" + license + description + "identifier = \"Acme." + std::string(33, 'x') + "\"\n", p + 3, 14,
       "longer than 32"},
      {"[publish]\n" + license + description + "identifier = \"a.b.c.d.e.f.g.h.i\"\n", p + 3, 14, "2 to 8 parts"},
      {"publish = 1\n", 3, 11, "\"publish\" must be a table"},
  };
  auto diagnostics = [&](const std::string& text) -> std::vector<Diagnostic> {
    try {
      Parse(text);
    } catch (const ManifestError& e) {
      return e.diagnostics();
    }
    return {};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A top-level key goes before the tables.
    const std::string text = c.text.rfind("publish =", 0) == 0 ? "\ntitle = \"x\"\n" + c.text + kManifest.substr(kManifest.find("icon"))
                                                               : kManifest + c.text;
    const std::vector<Diagnostic> found = diagnostics(text);
    ASSERT_EQ(found.size(), 1u) << ManifestError("m.toml", found).what();
    EXPECT_EQ(found[0].line, c.line);
    EXPECT_EQ(found[0].column, c.column);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
  }
  // Without an identifier the [uninstall] id is the listing's, so it must be one.
  std::string plainId = kManifest + publish;
  plainId.replace(plainId.find("id = \"Acme.Tool\""), 16, "id = \"AcmeTool\"");
  const std::vector<Diagnostic> found = diagnostics(plainId);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, p);
  EXPECT_NE(found[0].message.find("the [uninstall] id \"AcmeTool\" is no package identifier"), std::string::npos)
      << found[0].message;
  EXPECT_FALSE(Parse(plainId + "identifier = \"Acme.Tool\"\n").body.values.empty());
  // [publish] describes the product [uninstall] registers.
  const std::vector<Diagnostic> alone = diagnostics("title = \"T\"\nlog_folder = \"app\"\n" + publish);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].line, 3u);
  EXPECT_NE(alone[0].message.find("add [uninstall]"), std::string::npos) << alone[0].message;
}

TEST_F(UninstallTable, ValueKindSevenInTheManifest) {
  const BuildPlan plan = Parse(R"(
title = "T"
[[key]]
id = "k"
path = 'Software\T'
[[value]]
key = "k"
name = "Open"
kind = "install_folder_in_text"
text = '"'
text_after = 'app.exe" "%1"'
[[value]]
key = "k"
name = "Folder"
kind = 7
text_after = 'data'
)");
  ASSERT_EQ(plan.body.values.size(), 2u);
  EXPECT_EQ(plan.body.values[0], (PackageValue{u"Open", 5, 7, u"\"", 0, u"app.exe\" \"%1\""}));
  EXPECT_EQ(plan.body.values[1], (PackageValue{u"Folder", 5, 7, u"", 0, u"data"}));
  const std::string noText = "title = \"T\"\n[[key]]\nid = \"k\"\npath = 'S'\n[[value]]\nkey = \"k\"\nkind = 7\n";
  EXPECT_FALSE(Errors(noText).empty());
  EXPECT_FALSE(Errors(noText.substr(0, noText.size() - 9) + "kind = \"text\"\ntext = \"a\"\ntext_after = \"b\"\n")
                   .empty());
}

}  // namespace
}  // namespace instkit::builder
