/*
 * Runs the instkit program as a user would and judges it by exit status, by what it prints and by
 * the files it leaves. Inputs are the demo manifest, small manifests written on the spot, or
 * packages put together in memory with the package writers. Status 0 means success, 1 a refused or
 * damaged input, and 2 a wrong command line. Tests that need a stub executable belong to the
 * Commands fixture, which skips them when the build has none; the others form the CommandLine
 * suite.
 */
#include "builder/commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "base/text.h"
#include "builder/manifest/manifest.h"
#include "builder/pe/pe_resources.h"
#include "builder/setup_writer.h"
#include "package/format2_writer.h"
#include "package/package_writer.h"
#include "package/zlib_stream.h"
#include "run_instkit.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadFile;
using testing_files::TempDir;

std::string U8(const fs::path& p) { return PathToUtf8(p); }

const fs::path kDemo = fs::path(INSTKIT_DEMO_DIR) / "demo.toml";
// The demo ships an uninstaller; any Windows program stands in for it here.
const ManifestOptions kDemoOptions{false, INSTKIT_STUB};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test's body from running, so the tests can use
    // INSTKIT_STUB without checking it again.
    if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  }
  TempDir dir_{"commands"};
};

// The demo product through build, verify, list and extract.
TEST_F(Commands, BuildVerifyListExtractTheDemo) {
  const fs::path setup = dir_.path() / "setup.exe";
  // Naming both the stub and the uninstaller makes the run independent of what lies next to the
  // program; StubLocation covers that search.
  const RunResult build = Instkit({"build", U8(kDemo), "-o", U8(setup), "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");  // no warning

  // The resource holds exactly the package the builder writes for the manifest, and the
  // demo's icon became the executable's.
  const auto image = ReadFile(setup);
  // The optional is checked before it is read, since an executable without the resource gives
  // none.
  const auto installData = FindInstallData(image);
  ASSERT_TRUE(installData);
  // The same manifest is loaded and compressed in this process. Equality of all bytes shows that
  // the command adds nothing to the package and changes nothing in it.
  EXPECT_EQ(*installData, CompressPackage(LoadManifest(kDemo, kDemoOptions)));
  const auto resources = ReadResources(image);
  const Resource* group = FindResource(resources, MakeId(kRtGroupIcon), MakeName(u"MAINICON"));
  ASSERT_NE(group, nullptr);
  // An icon group starts with three 16-bit fields: reserved, type and number of images. Byte 4 is
  // therefore the low byte of the number.
  EXPECT_EQ(group->data[4], 3);                                        // demo.ico holds three images
  EXPECT_NE(FindResource(resources, MakeId(16), MakeId(1)), nullptr);  // the stub's version block stays

  // Deterministic, and building again over its own output changes nothing.
  const fs::path again = dir_.path() / "again.exe";
  ASSERT_EQ(Instkit({"build", U8(kDemo), "-o", U8(again), "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB}).status, 0);
  EXPECT_EQ(ReadFile(again), image);
  // The finished setup now serves as the stub. Its package and icon must be replaced rather than
  // added a second time, or the result would differ from the first build.
  ASSERT_EQ(Instkit({"build", U8(kDemo), "-o", U8(again), "--stub", U8(setup), "--uninstaller", INSTKIT_STUB}).status, 0);
  EXPECT_EQ(ReadFile(again), image);

  const RunResult verify = Instkit({"verify", U8(setup)});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("OK"), std::string::npos);

  const RunResult list = Instkit({"list", U8(setup)});
  ASSERT_EQ(list.status, 0) << list.err;
  // Each text is searched for on its own, so list may print further lines without breaking the
  // test. The bracketed or '#' numbers are the indices by which package entries refer to one
  // another, as in "(parent 3)".
  for (const char* line :
       {"Title: \"instkit Demo\"\n", "License [ru]: 388 bytes, UTF-8 with BOM\n",
        "  | ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ\n", "License [en]: 398 bytes, UTF-16LE with BOM\n",
        "  | LICENSE AGREEMENT\n", "ShowUserData: 1 (asked)\n",
        "DefaultFolder: \"C:\\Program Files\\instkit Demo\"\n",
        "  [4] app\\Docs\\Manuals\\Current  (parent 3)\n", "  #4 app\\bin\\demo.cmd  51 bytes\n",
        "  [6] HKEY_CURRENT_USER\\Software\\instkit Demo Vendor\\Demo  (removed on undo)\n",
        "\"Program\" = install_subpath \"bin\\demo.cmd\"",
        "  [ru] programs\\instkit Demo\\Прочти меня.lnk -> file #0 app\\readme.txt\n",
        "  [en] desktop\\instkit Demo documentation.lnk -> folder app\\Docs\n", "LogFolder: app\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << list.out;
  }

  const fs::path out = dir_.path() / "extracted";
  const RunResult extract = Instkit({"extract", U8(setup), "-o", U8(out)});
  ASSERT_EQ(extract.status, 0) << extract.err;
  const fs::path files = fs::path(INSTKIT_DEMO_DIR) / "files";
  EXPECT_EQ(ReadFile(out / "app" / "readme.txt"), ReadFile(files / "readme.txt"));
  // The installed name differs from the source: the demo installs demo.ini as settings.ini, so
  // extract must go by the package's names.
  EXPECT_EQ(ReadFile(out / "app" / "settings.ini"), ReadFile(files / "demo.ini"));
  EXPECT_EQ(ReadFile(out / "app" / "bin" / "lib" / "core.txt"), ReadFile(files / "payload/bin/lib/core.txt"));
  EXPECT_EQ(ReadFile(out / "app" / "Docs" / "Manuals" / "Current" / "guide.txt"),
            ReadFile(files / "payload/Docs/Manuals/Current/guide.txt"));
}

// embed takes any bytes as they are; verify then names the first fault.
TEST_F(Commands, EmbedIsVerbatimAndVerifyFindsTheFault) {
  const fs::path junk = dir_.path() / "junk.pkg";
  // The compressed stream itself is well formed, but the four bytes inside are no package. embed
  // has no opinion on that; verify must unpack them to find the fault.
  const std::vector<std::uint8_t> bytes = package::DeflateAll(std::vector<std::uint8_t>{3, 0, 'a', 0});
  testing_files::WriteFile(junk, std::string(bytes.begin(), bytes.end()));
  const fs::path setup = dir_.path() / "setup.exe";
  ASSERT_EQ(Instkit({"embed", U8(junk), "-o", U8(setup), "--stub", INSTKIT_STUB}).status, 0);
  // Comparing with an optional checks in one step that the resource exists and that its bytes are
  // unchanged.
  EXPECT_EQ(FindInstallData(ReadFile(setup)), std::optional(bytes));

  // The commands take a bare package as well as a setup that holds one, and both must lead to the
  // same verdict.
  for (const fs::path& input : {junk, setup}) {
    const RunResult verify = Instkit({"verify", U8(input)});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find("fault at offset"), std::string::npos) << verify.err;
    EXPECT_EQ(Instkit({"list", U8(input)}).status, 1);
  }
  // A sound executable without the resource is a different mistake from a damaged package and gets
  // its own message.
  const RunResult noResource = Instkit({"verify", INSTKIT_STUB_PLAIN});
  EXPECT_EQ(noResource.status, 1);
  EXPECT_NE(noResource.err.find("no \"InstallData\""), std::string::npos) << noResource.err;
}

// A format 2 package through list, verify, extract and --json: each says the format, list
// shows the file that shares another's bytes, extract writes both; a damaged chunk and a
// format version this instkit does not know are refused, the latter by name.
TEST_F(Commands, Format2ThroughListVerifyExtract) {
  package::PackageHeader header;
  header.title = u"Two";
  // Counts both files, 2 x 10 bytes, although their shared data is stored once; verify below
  // therefore reports 10 bytes of data.
  header.totalSize = 20;
  // The order matters: the first language is the fallback. Russian has an empty welcome text and a
  // licence of one byte, so list must tell an empty text from a missing licence.
  header.languages = {{lang::BuiltinEnglish(), u"Hi", {}}, {lang::BuiltinRussian(), u"", {'L'}}};
  package::PackageBody body;
  // Parent 2 is the installation folder, shown as "app"; both files declare 10 bytes.
  body.files = {{u"a.txt", 2, 10}, {u"copy.txt", 2, 10}};
  package::Format2Options options;
  // Ten bytes in chunks of four make 4 + 4 + 2, so three chunks, numbered 0 to 2.
  options.chunkSize = 4;
  // The two zeros give both files the same data entry, which is why list says that #1 has the
  // bytes of #0.
  const auto bytes = package::WritePackage2(
      header, body, std::vector<std::uint32_t>{0, 0},
      [](std::size_t, const package::PackageFile&, OutputStream& out) { WriteBytes(out, {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}}); },
      options);
  const fs::path package = dir_.path() / "two.pkg";
  testing_files::WriteFile(package, std::string(bytes.begin(), bytes.end()));

  const RunResult list = Instkit({"list", U8(package)});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("Package: format 2 (lzma), "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("#1 app\\copy.txt  10 bytes (the bytes of #0)"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Languages: en ru (catalogs in the package; the first is the fallback)\n  en: \"English\"\n"
                          "  ru: \"Русский\"\nWelcome [en]: \"Hi\"\nLicense [en]: none\nWelcome [ru]: \"\"\n"
                          "License [ru]: 1 bytes"),
            std::string::npos)
      << list.out;
  const RunResult verify = Instkit({"verify", U8(package)});
  // The whole line is compared, so a change in its wording or in any of its counts fails here.
  EXPECT_EQ(verify.out, U8(package) + ": OK (format 2, lzma, 10 bytes of data in 3 chunks, 2 files, languages en ru)\n");
  const RunResult json = Instkit({"verify", U8(package), "--json"});
  EXPECT_NE(json.out.find(R"("format":2,"codec":"lzma","data_size":10,"chunks":3,"shared_files":1)"),
            std::string::npos)
      << json.out;
  // "built_in" is false although the catalogs were taken from the built-in ones: a format 2
  // package carries its own copies.
  EXPECT_NE(json.out.find(R"("languages":[{"code":"en","name":"English","right_to_left":false,"built_in":false,)"
                          R"("welcome":"Hi","license_bytes":0},{"code":"ru",)"),
            std::string::npos)
      << json.out;
  const fs::path out = dir_.path() / "out";
  ASSERT_EQ(Instkit({"extract", U8(package), "-o", U8(out)}).status, 0);
  EXPECT_EQ(ReadFile(out / "app" / "a.txt"), ReadFile(out / "app" / "copy.txt"));
  EXPECT_EQ(ReadFile(out / "app" / "copy.txt").size(), 10u);

  std::vector<std::uint8_t> damaged = bytes;
  // One flipped bit is enough, because CRC-32 detects any single-bit error. The last byte of the
  // package belongs to chunk 2, the chunk the message must name.
  damaged.back() ^= 1;  // in the last chunk
  testing_files::WriteFile(package, std::string(damaged.begin(), damaged.end()));
  const RunResult bad = Instkit({"verify", U8(package)});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("CRC-32 of chunk 2's compressed bytes"), std::string::npos) << bad.err;

  std::vector<std::uint8_t> later = bytes;
  // Starts again from the undamaged bytes. Offset 8 holds the format version, and the reader has
  // to report the unknown version instead of calling the package damaged.
  later[8] = 3;
  testing_files::WriteFile(package, std::string(later.begin(), later.end()));
  const RunResult unknown = Instkit({"verify", U8(package)});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Format version 3 is not known"), std::string::npos) << unknown.err;
}

// A shortcut's own properties and the program the last page offers, in list and --json.
TEST(CommandLine, ListShowsShortcutPropertiesAndTheFinishProgram) {
  TempDir dir("shell-items");
  package::PackageHeader header;
  header.title = u"Shell";
  package::PackageBody body;
  // The package's own folders are numbered from 3, after the installation folder's 2. "Docs" is
  // thus folder 3, the number used below as working folder and as the plain shortcut's target.
  body.folders = {{u"Docs", 2}};
  body.files = {{u"demo.exe", 2, 3}};
  package::PackageShortcut rich{{{u"Демо", 1, 0}, {u"Demo", 1, 0}}, 0, {}};
  rich.details.arguments = u"--open \"a b\"";
  rich.details.workingFolder = 3;
  // An index into the files, here demo.exe. Together with iconIndex it appears as "demo.exe,2" in
  // the listing.
  rich.details.icon = 0;
  rich.details.iconIndex = 2;
  rich.details.description = u"Starts Demo";
  rich.details.show = static_cast<std::uint8_t>(package::ShowCommand::Minimized);
  rich.details.appId = u"Acme.Demo";
  package::PackageShortcut plain{{{u"Документы", 0, 3}, {u"Docs", 0, 3}}, 1, {}};
  // The plain shortcut comes first, so the one with properties has index 1. The JSON must give
  // that index, not the position among shortcuts with details.
  body.shortcuts = {plain, rich};
  body.finish =
      package::FinishRun{0, u"--first-run", 0, {{u"en", u"Start Demo"}, {u"ru", u"Запустить Demo"}}};
  const auto bytes = package::WritePackage2(header, body, {},
                                            [](std::size_t, const package::PackageFile&, OutputStream& out) {
                                              // Three bytes, as the file entry declares.
                                              WriteBytes(out, {{'a', 'b', 'c'}});
                                            },
                                            {});
  const fs::path package = dir.path() / "shell.pkg";
  testing_files::WriteFile(package, std::string(bytes.begin(), bytes.end()));

  const RunResult list = Instkit({"list", U8(package)});
  ASSERT_EQ(list.status, 0) << list.err;
  // The listing prints the quotes inside the arguments as they are; the JSON checked further down
  // has to escape them.
  for (const char* line :
       {"  [en] programs\\Demo.lnk -> file #0 app\\demo.exe\n"
        "      arguments \"--open \"a b\"\", working folder app\\Docs, icon file #0 app\\demo.exe,2, "
        "description \"Starts Demo\", show minimized, app id \"Acme.Demo\"\n",
        "Finish: start file #0 app\\demo.exe \"--first-run\" (box unchecked)\n  [en] \"Start Demo\"\n"
        "  [ru] \"Запустить Demo\"\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
  }
  // The plain shortcut has no line of properties.
  EXPECT_NE(list.out.find("desktop\\Docs.lnk -> folder app\\Docs\n  [ru]"), std::string::npos) << list.out;
  const RunResult json = Instkit({"list", U8(package), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // One entry for two shortcuts: a shortcut without properties is left out of "shortcut_details".
  EXPECT_NE(json.out.find(
                R"("shortcut_details":[{"shortcut":1,"arguments":"--open \"a b\"","working_folder":3,)"
                R"("icon_file":0,"icon_index":2,"description":"Starts Demo","show":"minimized",)"
                R"("app_id":"Acme.Demo"}],"finish":{"file":0,"name":"demo.exe","arguments":"--first-run",)"
                R"("checked":false,"text":{"en":"Start Demo","ru":"Запустить Demo"}})"),
            std::string::npos)
      << json.out;
}

// Format 2's registry items and the keys of the 32-bit view, in list and --json.
TEST(CommandLine, ListShowsRegistryItemsAndKeyViews) {
  TempDir dir("registry-items");
  package::PackageHeader header;
  header.title = u"Items";
  package::PackageBody body;
  body.folders = {{u"bin", 2}};
  body.files = {{u"demo.exe", 3, 3}};
  // The two keys have the same root, path and undo flag and differ in the last field alone, the
  // 32-bit view. They must stay two entries with numbers of their own, 5 and 6.
  body.keys = {{u"Software\\Acme", 3, 1, 1}, {u"Software\\Acme", 3, 1, 0}};
  // The second field is the number of the key that holds the value. The third is the package's own
  // type number, not Windows': 1 is listed as REG_EXPAND_SZ and 4 as REG_QWORD, which the Windows
  // headers number 2 and 11.
  body.items.values = {{u"Home", 5, 1, u"{3}", {}, 0, {}}, {u"Big", 6, 4, u"", {}, 7, {}}};
  // Folder 3 is "bin"; the 1 puts it in front of the existing path, shown as "(prepended)".
  body.items.paths = {{3, 1}};
  // The two zeros are file indices, one for the program that opens the type and one for its icon;
  // both mean demo.exe.
  body.items.fileTypes = {{u".acme", u"Acme.Doc", u"Acme document", 0, 0, u"\"%1\""}};
  body.items.urlProtocols = {{u"acme", u"Acme link", 0, u"--url \"%1\""}};
  const auto bytes = package::WritePackage2(header, body, {},
                                            [](std::size_t, const package::PackageFile&, OutputStream& out) {
                                              WriteBytes(out, {{'a', 'b', 'c'}});
                                            },
                                            {});
  const fs::path package = dir.path() / "items.pkg";
  testing_files::WriteFile(package, std::string(bytes.begin(), bytes.end()));

  const RunResult list = Instkit({"list", U8(package)});
  ASSERT_EQ(list.status, 0) << list.err;
  // The text "{3}" is expected exactly as it is stored; list does not replace it with a folder's
  // path.
  for (const char* line : {"  [5] HKEY_LOCAL_MACHINE\\Software\\Acme (32-bit view)  (removed on undo)\n",
                           "  [6] HKEY_LOCAL_MACHINE\\Software\\Acme  (removed on undo)\n",
                           "Typed values: 2\n", "REG_EXPAND_SZ \"{3}\"\n", "REG_QWORD 7\n",
                           "Path entries: 1\n  app\\bin  (prepended)\n",
                           "File types: 1\n  .acme -> Acme.Doc \"Acme document\", opened by #0 app\\bin\\demo.exe \"%1\", "
                           "icon #0 app\\bin\\demo.exe\n",
                           "URL protocols: 1\n  acme: \"Acme link\", opened by #0 app\\bin\\demo.exe --url \"%1\"\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
  }
  const RunResult json = Instkit({"list", U8(package), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Only key 5 may appear under "keys_32bit_view", although key 6 has the same path.
  for (const char* part :
       {R"("typed_values":[{"key":5,"name":"Home","type":"REG_EXPAND_SZ"},{"key":6,"name":"Big","type":"REG_QWORD"}])",
        R"("path_entries":[{"folder":3,"position":"prepend"}])",
        R"("file_types":[{"extension":".acme","prog_id":"Acme.Doc","description":"Acme document","open":0,)"
        R"("arguments":"\"%1\"","icon":0}])",
        R"("url_protocols":[{"scheme":"acme","description":"Acme link","open":0,"arguments":"--url \"%1\""}])",
        R"("keys_32bit_view":[5])"}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
  }
}

// The stub is found next to the program unless named; a missing one is a clear
// failure that leaves no output behind.
TEST_F(Commands, StubLocation) {
  const fs::path stubDir = dir_.path() / "bin";
  fs::create_directories(stubDir);
  // The demo's uninstaller is found next to the program too.
  fs::copy_file(INSTKIT_STUB, stubDir / "uninstall.exe");
  const fs::path setup = dir_.path() / "setup.exe";
  // The second argument makes stubDir the folder where the program looks for its companions. The
  // uninstaller is already there, so the stub is the only thing missing.
  const RunResult missing = Instkit({"build", U8(kDemo), "-o", U8(setup)}, stubDir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("stub not found: no setup.exe in " + U8(stubDir)), std::string::npos)
      << missing.err;
  // A failed build must not leave a partial setup that could be taken for a finished one.
  EXPECT_FALSE(fs::exists(setup));

  // A stub the resource writer does not understand is refused by name.
  testing_files::WriteFile(stubDir / "setup.exe", "MZ but nothing else");
  const RunResult refused = Instkit({"build", U8(kDemo), "-o", U8(setup)}, stubDir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("stub " + U8(stubDir / "setup.exe") + ": "), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(setup));

  // The unusable setup.exe is still in place; without overwrite_existing copy_file would throw.
  fs::copy_file(INSTKIT_STUB, stubDir / "setup.exe", fs::copy_options::overwrite_existing);
  const RunResult found = Instkit({"build", U8(kDemo), "-o", U8(setup)}, stubDir);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(FindInstallData(ReadFile(setup)));
}

TEST(CommandLine, WrongUsageAndManifestMistakes) {
  // In order: no command, an unknown command, build without -o, -o without a value, list without
  // an input, a level out of range, one input too many and an unknown option. The files named need
  // not exist, since the command line is judged before anything is opened.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{},
                                             {"frobnicate", "x"},
                                             {"build", "m.toml"},
                                             {"build", "m.toml", "-o"},
                                             {"list"},
                                             {"build", "m.toml", "-o", "x", "--level", "12"},
                                             {"verify", "a", "b"},
                                             {"list", "a", "--fast"}}) {
    const RunResult r = Instkit(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  TempDir dir("cli_mistake");
  testing_files::WriteFile(dir.path() / "bad.toml",
                           "title = \"t\"\nlog_folder = \"app\"\n[[file]]\n  source = \"nothing.txt\"\n"
                           "[[file]]\n  source = \"nothing.either\"\n");
  const RunResult bad =
      Instkit({"build", U8(dir.path() / "bad.toml"), "-o", U8(dir.path() / "x.exe"), "--package-only"});
  EXPECT_EQ(bad.status, 1);
  const std::string name = U8(dir.path() / "bad.toml");
  // The first error must open the output; the next check wants the second one too, so the loader
  // has to go on after a mistake instead of stopping at the first.
  EXPECT_EQ(bad.err.rfind(name + ":4:12: error: file not found", 0), 0u) << bad.err;
  EXPECT_NE(bad.err.find("\n" + name + ":6:12: error: file not found"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir.path() / "x.exe"));
}

TEST(CommandLine, VersionAndHelp) {
  // No stub anywhere: the version is printed, and the status says the stubs are missing.
  const RunResult version = Instkit({"--version"});
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.out.rfind("instkit ", 0), 0u) << version.out;

  const RunResult help = Instkit({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"build", "embed", "list", "verify", "extract", "winget"})
    EXPECT_NE(help.out.find(std::string("instkit ") + command + " "), std::string::npos) << help.out;

  // Both ways of asking for help on a command must give the same page, on standard output and with
  // status 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{"build", "--help"}, {"help", "build"}}) {
    const RunResult r = Instkit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: instkit build MANIFEST", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--werror"), std::string::npos) << r.out;
  }
  const RunResult extract = Instkit({"extract", "--help"});
  EXPECT_EQ(extract.out.rfind("usage: instkit extract", 0), 0u) << extract.out;
  // Asking for help does not excuse an unknown command.
  EXPECT_EQ(Instkit({"frobnicate", "--help"}).status, 2);
}

// Warnings go to err and do not stop the build, unless --werror makes them errors;
// the demo builds without any.
TEST(CommandLine, WarningsAndWerror) {
  TempDir dir("cli_warnings");
  testing_files::WriteFile(dir.path() / "m.toml", "title = \"t\"\n");
  const fs::path out = dir.path() / "p.pkg";
  const RunResult warned = Instkit({"build", U8(dir.path() / "m.toml"), "-o", U8(out), "--package-only"});
  EXPECT_EQ(warned.status, 0) << warned.err;
  // A missing entry has no place of its own in the manifest, so the warning points to its start,
  // 1:1.
  EXPECT_EQ(warned.err.rfind(U8(dir.path() / "m.toml") + ":1:1: warning: no \"log_folder\"", 0), 0u)
      << warned.err;
  EXPECT_TRUE(fs::exists(out));

  // Removes the first build's output; otherwise the check that the strict build leaves no file
  // would find this one.
  fs::remove(out);
  const RunResult strict =
      Instkit({"build", U8(dir.path() / "m.toml"), "-o", U8(out), "--package-only", "--werror"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err.rfind(U8(dir.path() / "m.toml") + ":1:1: error: no \"log_folder\"", 0), 0u)
      << strict.err;
  EXPECT_NE(strict.err.find("[--werror]"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(out));

  // With --werror a single warning would fail the build, so status 0 and empty err show that the
  // demo has none.
  const RunResult demo = Instkit({"build", U8(kDemo), "-o", U8(out), "--package-only", "--werror", "--uninstaller", INSTKIT_STUB});
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_EQ(demo.err, "");
}

// list, verify and extract name what they were given when it is no setup or package.
TEST(CommandLine, InputsThatAreNeitherSetupNorPackage) {
  TempDir dir("cli_inputs");
  testing_files::WriteFile(dir.path() / "product.toml", "title = \"t\"\n");
  // The extension says nothing here; the manifest has to be recognised by its content.
  testing_files::WriteFile(dir.path() / "product.cfg", "title = \"t\"\n[[file]]\nsource = \"a\"\n");
  // The literal is split because "\x7FE" would be read as one longer hexadecimal escape. The
  // explicit length of 8 (1 + 3 + 4) keeps the zero byte at the end, where a plain C string would
  // stop.
  testing_files::WriteFile(dir.path() / "ls", std::string("\x7F"
                                                          "ELF\x02\x01\x01\x00",
                                                          8));
  testing_files::WriteFile(dir.path() / "notes.txt", "just some words\n");
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c :
       {Case{"product.toml", "this is a manifest: build it with instkit build"},
        Case{"product.cfg", "this is a manifest: build it with instkit build"},
        Case{"ls", "neither a setup nor a package"}, Case{"notes.txt", "neither a setup nor a package"}}) {
    for (const char* command : {"list", "verify", "extract"}) {
      std::vector<std::string> args = {command, U8(dir.path() / c.file)};
      // Without -o extract would fail as wrong usage, with status 2, before it looked at the file.
      if (std::string(command) == "extract") args.insert(args.end(), {"-o", U8(dir.path() / "out")});
      const RunResult r = Instkit(args);
      EXPECT_EQ(r.status, 1) << command << " " << c.file;
      EXPECT_NE(r.err.find(U8(dir.path() / c.file) + ": " + c.message), std::string::npos) << r.err;
    }
  }
}

// A compressed package of one folder (below the installation folder) holding one
// file of one byte, written as another tool might.
void WriteOneFilePackage(const fs::path& path, const std::u16string& folder, const std::u16string& file) {
  package::PackageHeader header;
  package::PackageBody body;
  // The folder is the first of the package and so gets number 3, which the file below names as its
  // parent; the file's declared size of 1 matches the single 'x' written.
  body.folders.push_back({folder, 2});
  body.files.push_back({file, 3, 1});
  MemoryWriter compressed;
  package::DeflateStream deflate(compressed);
  package::WritePackage(
      header, body, [](std::size_t, const package::PackageFile&, OutputStream& out) { WriteU8(out, 'x'); },
      deflate);
  // Finish writes out what the compressor still holds. Read before it, the bytes would be a
  // truncated stream.
  deflate.Finish();
  testing_files::WriteFile(path, std::string(compressed.Bytes().begin(), compressed.Bytes().end()));
}

// A package made by another tool may carry names that climb out of the target folder;
// the package check refuses it, so extract writes nothing.
TEST(CommandLine, ExtractRefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::u16string folder, file;
  };
  // The three ways out are a folder that climbs, a file that climbs and a file with an absolute
  // path.
  for (const auto& c :
       std::vector<Case>{{u"..\\escape", u"a.txt"}, {u"ok", u"..\\..\\a.txt"}, {u"ok", u"C:\\a.txt"}}) {
    TempDir dir("extract_unsafe");
    const fs::path pkg = dir.path() / "p.pkg";
    WriteOneFilePackage(pkg, c.folder, c.file);
    // The target lies two levels down and neither level exists. Checking that even "out" is absent
    // afterwards shows that the refusal comes before any folder is made, and it also catches a
    // file that climbed out of "inner".
    const fs::path target = dir.path() / "out" / "inner";
    const RunResult r = Instkit({"extract", U8(pkg), "-o", U8(target)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is refused"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
  }
}

#ifndef _WIN32
// A name Windows holds (200 characters) may be more than this file system takes (400
// bytes in UTF-8): the failure names the entry and the reason.
TEST(CommandLine, ExtractNamesTheEntryThatFails) {
  TempDir dir("extract_long");
  const fs::path pkg = dir.path() / "p.pkg";
  const std::u16string name(200, u'ж');
  WriteOneFilePackage(pkg, u"docs", name);
  const RunResult r = Instkit({"extract", U8(pkg), "-o", U8(dir.path() / "out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot extract file #0 \"app\\docs\\" + Utf16ToUtf8(name) + "\""), std::string::npos)
      << r.err;
  // The expected text comes from the same error code in the standard library, so the test does not
  // depend on how the platform words it.
  EXPECT_NE(r.err.find(std::error_code(ENAMETOOLONG, std::generic_category()).message()), std::string::npos)
      << r.err;
}

// icoutils' wrestool reads what the resource writer wrote.
TEST_F(Commands, WrestoolListsTheResources) {
  // The shell's "command -v" returns a non-zero status when the tool is absent; the test is then
  // skipped, since the tool is optional.
  if (std::system("command -v wrestool >/dev/null 2>&1") != 0) GTEST_SKIP() << "wrestool is not installed";
  const fs::path setup = dir_.path() / "setup.exe";
  ASSERT_EQ(Instkit({"build", U8(kDemo), "-o", U8(setup), "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB}).status, 0);
  std::string listing;
  FILE* pipe = popen(("wrestool -l '" + U8(setup) + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) listing += buffer;
  // pclose waits for the tool and returns its status. The loop above has read to the end first, so
  // the tool cannot block on a full pipe.
  EXPECT_EQ(pclose(pipe), 0);
  const auto size = FindInstallData(ReadFile(setup))->size();
  // Type 10 is RT_RCDATA. The name is expected in capitals, the usual stored form, because Windows
  // compares resource names without regard to case.
  EXPECT_NE(listing.find("--type=10 --name='INSTALLDATA' --language=0 [type=rcdata offset="),
            std::string::npos)
      << listing;
  // The closing bracket pins the number down: without it a size of 123 would also match 1234.
  EXPECT_NE(listing.find("size=" + std::to_string(size) + "]"), std::string::npos) << listing;
  // Type 14 is the icon group taken from the demo's icon; type 24 on the next line is the
  // application manifest, which must survive the rewriting of the resources.
  EXPECT_NE(listing.find("--type=14 --name='MAINICON'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("--type=24 --name=1"), std::string::npos) << listing;  // the stub's manifest
}
#endif

}  // namespace
}  // namespace instkit::builder
