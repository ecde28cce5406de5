/*
 * Checks that manifest text becomes the right build plan and that the plan survives packing. The
 * fixture writes a small set of source files to a temporary directory, and its Parse() helper
 * resolves manifests held in string literals against that directory. One test compares the plan's
 * indices, order and sizes with numbers worked out by hand. Another carries a plan on through
 * CompressPackage, the validator and the package reader, and compares what comes back with the
 * plan and the source files. The rest cover the place and wording reported for bad manifests, and
 * which files a tree's glob picks.
 */
#include "builder/manifest.h"

#include <gtest/gtest.h>

#include "builder/setup_writer.h"
#include "package/package_reader.h"
#include "package/package_validator.h"
#include "package/zlib_stream.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

using testing_files::TempDir;
using testing_files::WriteFile;

// Files for the manifests below: a licence, an icon and a small tree.
class Manifest : public ::testing::Test {
 protected:
  // The contents are chosen for their lengths, which the size checks below rely on: "alpha" is 5
  // bytes, "top" 3, "inner!" 6 and "deepest" 7. Changing a text here means changing those numbers
  // too.
  void SetUp() override {
    WriteFile(dir_.path() / "a.txt", "alpha");
    WriteFile(dir_.path() / "empty.bin", "");
    // Starts with the three bytes of a UTF-8 byte order mark, so a test can tell whether the
    // licence is carried over untouched.
    WriteFile(dir_.path() / "lic.txt", "\xEF\xBB\xBFLicence");
    WriteFile(dir_.path() / "tree/top.txt", "top");
    WriteFile(dir_.path() / "tree/skip.dat", "not chosen");
    WriteFile(dir_.path() / "tree/Sub/inner.txt", "inner!");
    WriteFile(dir_.path() / "tree/Sub/Deeper/deep.txt", "deepest");
    // This has to be a real icon, since the parser looks inside it: naming a.txt as the icon is
    // one of the mistakes tested below.
    const auto ico = testing_files::ReadFile(std::filesystem::path(INSTKIT_TEST_DIR) / "stub.ico");
    WriteFile(dir_.path() / "icon.ico", std::string(ico.begin(), ico.end()));
  }
  // No file called m.toml is written. The name is only a label, which the error test expects at
  // the front of each message.
  BuildPlan Parse(const std::string& text) { return ParseManifest(text, dir_.path(), "m.toml"); }
  // googletest builds a new fixture object for each test, so each one starts with its own
  // directory. The paths in plan.sources point into it.
  TempDir dir_{"manifest"};
};

// Symbolic names become indices: folders parents first whatever their order in the
// manifest, files numbered in manifest order, trees reusing declared folders, keys
// under roots and keys, shortcut targets as file numbers or folder indices.
TEST_F(Manifest, ComputesIndicesOrderAndSizes) {
  // The order is awkward on purpose: "inner" and "child" come before the parents they name, so a
  // parser that numbered entries as it met them would fail. Single-quoted TOML strings take
  // backslashes literally, and the raw C++ literal leaves them alone as well.
  const BuildPlan plan = Parse(R"(
title = "Тест"
icon = "icon.ico"
default_folder = 'C:\Program Files\Test'
show_user_data = true
log_folder = "inner"
[welcome]
ru = "Привет"
en = "Hello"
[license]
en = "lic.txt"

[[folder]]
id = "inner"
parent = "outer"
path = "Sub/Deeper"
[[folder]]
id = "outer"
path = 'Outer'
[[folder]]
id = "menu"
parent = "programs"
path = "Test Menu"

[[file]]
source = "a.txt"
folder = "outer"
id = "a"
[[tree]]
source = "tree"
folder = "outer"
glob = "**/*.txt"
[[file]]
source = "empty.bin"
name = "nothing.bin"

[[key]]
id = "child"
parent = "top"
path = 'Child\Grandchild'
remove = true
[[key]]
id = "top"
parent = "HKLM"
path = 'Software\Test'

[[value]]
key = "child"
kind = "install_subpath"
text = 'Outer/a.txt'
[[value]]
key = "HKCU"
name = "N"
kind = 5
number = 4294967295
[[value]]
key = "top"
name = "Odd"
kind = 200

[[shortcut]]
folder = "menu"
ru = { name = "Файл", file = "a" }
en = { name = "Deep", file = "outer/Sub/Deeper/deep.txt" }
[[shortcut]]
folder = "desktop"
ru = { name = "Папка", folder = "inner" }
en = { name = "Folder", folder = "app" }
)");
  const auto& h = plan.header;
  EXPECT_EQ(h.title, u"Тест");
  // Index 0 holds the "ru" text and index 1 the "en" text, here and in the licence and shortcut
  // variants.
  EXPECT_EQ(h.welcome[0], u"Привет");
  EXPECT_EQ(h.welcome[1], u"Hello");
  EXPECT_TRUE(h.license[0].empty());
  // 3 bytes of byte order mark plus 7 of "Licence": the mark is kept.
  EXPECT_EQ(h.license[1].size(), 10u);
  EXPECT_EQ(h.icon, testing_files::ReadFile(dir_.path() / "icon.ico"));
  EXPECT_EQ(h.showUserData, 1);
  EXPECT_EQ(h.defaultFolder, u"C:\\Program Files\\Test");
  // a.txt, top.txt, inner.txt, deep.txt and empty.bin, 21 bytes in all; skip.dat would have added
  // to this.
  EXPECT_EQ(h.totalSize, 5 + 3 + 6 + 7 + 0);

  const auto& b = plan.body;
  // "outer" (3) before "inner" (4), which reads "Sub\Deeper"; "menu" 5; the tree adds
  // only "Sub" (6) under outer, reusing "inner" for Sub\Deeper.
  ASSERT_EQ(b.folders.size(), 4u);
  // Indices 0 to 2 belong to the predefined folders "programs", "desktop" and "app", which are not
  // stored in the list. Entry i of b.folders is therefore folder i + 3, and a parent of 3 means
  // b.folders[0].
  EXPECT_EQ(b.folders[0].name, u"Outer");
  EXPECT_EQ(b.folders[0].parent, 2);
  EXPECT_EQ(b.folders[1].name, u"Sub\\Deeper");
  EXPECT_EQ(b.folders[1].parent, 3);
  EXPECT_EQ(b.folders[2].parent, 0);
  EXPECT_EQ(b.folders[3].name, u"Sub");
  EXPECT_EQ(b.folders[3].parent, 3);

  // Files in manifest order; the tree's files sorted by path.
  struct Expected {
    std::u16string name;
    std::uint16_t folder;
    std::int64_t size;
    const char* source;
  };
  const std::vector<Expected> files = {{u"a.txt", 3, 5, "a.txt"},
                                       {u"deep.txt", 4, 7, "tree/Sub/Deeper/deep.txt"},
                                       {u"inner.txt", 6, 6, "tree/Sub/inner.txt"},
                                       {u"top.txt", 3, 3, "tree/top.txt"},
                                       {u"nothing.bin", 2, 0, "empty.bin"}};
  ASSERT_EQ(b.files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(b.files[i].name, files[i].name) << i;
    EXPECT_EQ(b.files[i].folder, files[i].folder) << i;
    EXPECT_EQ(b.files[i].size, files[i].size) << i;
    // sources runs parallel to files, so the same index must lead to the bytes of that file on
    // disk, even where "name" renames it.
    EXPECT_EQ(plan.sources[i], dir_.path() / files[i].source) << i;
  }

  ASSERT_EQ(b.keys.size(), 2u);
  // Declared keys are numbered from 5, after the predefined roots, of which HKCU is 2 and HKLM is
  // 3. "top" becomes 5 although it is declared second, and "child" becomes 6 with parent 5.
  EXPECT_EQ(b.keys[0].name, u"Software\\Test");
  EXPECT_EQ(b.keys[0].parent, 3);
  EXPECT_EQ(b.keys[0].removeOnUndo, 0);
  EXPECT_EQ(b.keys[1].name, u"Child\\Grandchild");
  EXPECT_EQ(b.keys[1].parent, 5);
  EXPECT_EQ(b.keys[1].removeOnUndo, 1);

  ASSERT_EQ(b.values.size(), 3u);
  EXPECT_EQ(b.values[0].key, 6);
  // A kind may be given by name or by number: "install_subpath" is stored as 4, and the unnamed
  // 200 further down passes through unchanged. The slash in this value's text becomes a backslash.
  EXPECT_EQ(b.values[0].kind, 4);
  EXPECT_EQ(b.values[0].textData, u"Outer\\a.txt");
  EXPECT_EQ(b.values[0].name, u"");
  EXPECT_EQ(b.values[1].key, 2);
  // The largest number that fits in 32 bits; it must not be clipped or turn negative on the way.
  EXPECT_EQ(b.values[1].numberData, 4294967295u);
  EXPECT_EQ(b.values[2].kind, 200);

  ASSERT_EQ(b.shortcuts.size(), 2u);
  EXPECT_EQ(b.shortcuts[0].folder, 5);
  EXPECT_EQ(b.shortcuts[0].variant[0].name, u"Файл");
  EXPECT_EQ(b.shortcuts[0].variant[0].targetIsFile, 1);
  // A file target can be an id, as "a" is for file 0, or a folder id followed by a path, as
  // "outer/Sub/Deeper/deep.txt" is for file 1. That path passes through "inner", although it is
  // written from "outer".
  EXPECT_EQ(b.shortcuts[0].variant[0].target, 0);
  EXPECT_EQ(b.shortcuts[0].variant[1].target, 1);
  EXPECT_EQ(b.shortcuts[1].folder, 1);
  EXPECT_EQ(b.shortcuts[1].variant[0].targetIsFile, 0);
  EXPECT_EQ(b.shortcuts[1].variant[0].target, 4);
  EXPECT_EQ(b.shortcuts[1].variant[1].target, 2);
  EXPECT_EQ(b.logFolder, std::optional<std::uint16_t>(4));
}

// Manifest -> compressed package -> the stub's reader gives back every field and every
// file's bytes; the package passes the validator; the same input gives the same bytes.
TEST_F(Manifest, RoundTripThroughThePackageReader) {
  const std::string text = R"(
title = "Round trip"
icon = "icon.ico"
log_folder = "app"
[license]
ru = "lic.txt"
[[folder]]
id = "sub"
path = 'One\Two'
[[file]]
source = "a.txt"
folder = "sub"
[[file]]
source = "empty.bin"
[[tree]]
source = "tree"
[[key]]
id = "k"
path = "Software\\RoundTrip"
remove = true
[[value]]
key = "k"
name = "T"
kind = "text"
text = "текст"
[[shortcut]]
ru = { name = "А", file = "sub/a.txt" }
en = { name = "A", folder = "sub" }
)";
  const BuildPlan plan = Parse(text);
  const auto compressed = CompressPackage(plan);
  ASSERT_GE(compressed.size(), 2u);
  // The two bytes are a zlib header: 0x78 means deflate with a 32 KB window, and 0xDA marks the
  // highest compression level.
  EXPECT_EQ(compressed[0], 0x78);
  EXPECT_EQ(compressed[1], 0xDA);
  EXPECT_EQ(CompressPackage(Parse(text)), compressed);

  const auto check = package::ValidateCompressedPackage(compressed);
  ASSERT_FALSE(check.fault) << check.fault->message;

  package::InflateStream in(compressed);
  // Header and body come from the same stream, so the header has to be read first to bring the
  // stream to the start of the body.
  const package::PackageHeader h = package::ReadPackageHeader(in);
  std::vector<std::vector<std::uint8_t>> data;
  const package::PackageBody b =
      package::ReadPackageBody(in, [&](std::size_t, const package::PackageFile& f, InputStream& s) {
        // Takes exactly the bytes that belong to this file, leaving the stream at whatever follows
        // them. The index argument is ignored and data grows in call order, so the later
        // comparison of data[i] with sources[i] also shows that calls come in file order, the
        // empty file included.
        std::vector<std::uint8_t> bytes(package::DataBytes(f));
        ReadExact(s, bytes.data(), bytes.size());
        data.push_back(std::move(bytes));
      });
  EXPECT_EQ(h.title, plan.header.title);
  EXPECT_EQ(h.icon, plan.header.icon);
  EXPECT_EQ(h.license[0], plan.header.license[0]);
  EXPECT_EQ(h.totalSize, plan.header.totalSize);
  ASSERT_EQ(b.folders.size(), plan.body.folders.size());
  for (std::size_t i = 0; i < b.folders.size(); ++i) {
    EXPECT_EQ(b.folders[i].name, plan.body.folders[i].name + u"\\");  // the reader appends one
    EXPECT_EQ(b.folders[i].parent, plan.body.folders[i].parent);
  }
  ASSERT_EQ(b.files.size(), plan.body.files.size());
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    EXPECT_EQ(b.files[i].name, plan.body.files[i].name);
    EXPECT_EQ(b.files[i].folder, plan.body.files[i].folder);
    EXPECT_EQ(data[i], testing_files::ReadFile(plan.sources[i]));
  }
  ASSERT_EQ(b.keys.size(), 1u);
  EXPECT_EQ(b.keys[0].name, u"Software\\RoundTrip");
  EXPECT_EQ(b.keys[0].removeOnUndo, 1);
  ASSERT_EQ(b.values.size(), 1u);
  EXPECT_EQ(b.values[0].textData, u"текст");
  EXPECT_EQ(b.values[0].key, 5);
  ASSERT_EQ(b.shortcuts.size(), 1u);
  EXPECT_EQ(b.shortcuts[0].variant[0].target, plan.body.shortcuts[0].variant[0].target);
  EXPECT_EQ(b.shortcuts[0].variant[1].target, 3);
  EXPECT_EQ(b.logFolder, std::optional<std::uint16_t>(2));

  // Another level still makes a zlib stream the stub reads.
  const auto fast = CompressPackage(plan, 1);
  // The second byte changes to 0x01, the mark of the fastest levels. The compressed bytes may
  // differ between levels, so the comparison is made on the inflated ones.
  EXPECT_EQ(fast[0], 0x78);
  EXPECT_EQ(fast[1], 0x01);
  EXPECT_EQ(package::InflateAll(fast), package::InflateAll(compressed));
}

// Every mistake names its line and column.
TEST_F(Manifest, MistakesNameTheirPlace) {
  // Lines and columns count from 1. An unknown key is placed at the key, a bad value at the value,
  // and a missing key at the table that lacks it. In folder = "bin", for instance, the value
  // starts in column 10.
  struct Case {
    const char* text;
    unsigned line, column;
    const char* message;
  };
  // The texts are unescaped by C++ first and by TOML second: 'a\\\\b' reaches the parser as a\\b,
  // whose two backslashes enclose the empty level.
  const std::vector<Case> cases = {
      {"title = \"t\"\ncolour = 1\n", 2, 1, "unknown key \"colour\""},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nfodler = \"app\"\n", 4, 1,
       "unknown key \"fodler\" in [[file]]"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nfolder = \"bin\"\n", 4, 10, "unknown folder \"bin\""},
      {"title = \"t\"\n[[shortcut]]\nru = { name = \"a\", file = \"x\" }\nen = { name = \"b\", folder = "
       "\"app\" }\n",
       3, 27, "unknown file \"x\""},
      {"title = \"t\"\n[[folder]]\nid = \"a\"\nparent = \"b\"\n[[folder]]\nid = \"b\"\nparent = \"a\"\n", 3,
       6, "folder parents form a cycle: a -> b -> a"},
      {"title = \"t\"\n[[key]]\nid = \"a\"\nparent = \"a\"\npath = \"x\"\n", 3, 6,
       "key parents form a cycle: a -> a"},
      {"title = \"t\"\n[[folder]]\nid = \"x\"\npath = 'a\\..\\b'\n", 4, 8, "contains \"..\""},
      {"title = \"t\"\n[[folder]]\nid = \"x\"\npath = 'C:\\Windows'\n", 4, 8, "is an absolute path"},
      {"title = \"t\"\n[[folder]]\nid = \"x\"\npath = '\\Windows'\n", 4, 8, "is an absolute path"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nname = \"ab:c\"\n", 4, 8, "forbids in file names"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nname = \"a?\"\n", 4, 8, "forbids in file names"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nname = \"sub/a\"\n", 4, 8, "must not contain"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\nname = \"nul.txt\"\n", 4, 8, "device name"},
      {"title = \"t\"\n[[file]]\nsource = \"missing.txt\"\n", 3, 10, "file not found"},
      {"title = \"t\"\n[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"a.txt\"\nname = \"A.TXT\"\n", 4, 1,
       "two files named \"A.TXT\" in folder \"app\""},
      {"[welcome]\nru = \"x\"\n", 1, 1, "missing key \"title\""},
      {"title = \"t\"\nshow_user_data = \"yes\"\n", 2, 18, "must be true or false"},
      {"title = \"t\"\n[[value]]\nkey = \"HKCU\"\nkind = \"number\"\n", 2, 1, "needs \"number\""},
      {"title = \"t\"\n[[value]]\nkey = \"HKCU\"\nkind = \"user_name\"\ntext = \"x\"\n", 5, 8,
       "takes no \"text\""},
      {"title = \"t\"\n[[value]]\nkey = \"HKCU\"\nkind = \"colour\"\n", 4, 8,
       "unknown value kind \"colour\""},
      {"title = \"t\"\n[[value]]\nkey = \"nokey\"\nkind = 0\n", 3, 7, "unknown key \"nokey\""},
      {"title = \"t\"\n[[value]]\nkey = \"HKCU\"\nkind = 5\nnumber = -1\n", 5, 10, "from 0 to 4294967295"},
      {"title = \"t\"\n[[key]]\nid = \"k\"\npath = 'a\\\\b'\n", 4, 8, "empty level"},
      {"title = \"t\"\n[[shortcut]]\nru = { name = \"a\" }\nen = { name = \"b\", folder = \"app\" }\n", 3, 6,
       "needs either \"file\" or \"folder\""},
      {"title = \"t\"\nlog_folder = \"nowhere\"\n", 2, 14, "unknown folder \"nowhere\""},
      {"title = \"t\"\nicon = \"a.txt\"\n", 2, 8, "not a usable icon"},
      {"title = \"t\"\n[file]\nsource = \"a.txt\"\n", 2, 1, "must be written as [[file]]"},
      {"title = \"unterminated\n", 1, 22, ""},  // a TOML syntax error, as toml++ words it
  };
  for (const auto& c : cases) {
    try {
      // Reaching the next line means the manifest was accepted. That failure is not fatal, so the
      // remaining cases still run.
      Parse(c.text);
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const ManifestError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.column(), c.column) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // rfind with position 0 can match only at the very start, so this asks whether the message
      // begins with, for example, "m.toml:2:".
      EXPECT_EQ(std::string(e.what()).rfind("m.toml:" + std::to_string(c.line) + ":", 0), 0u) << e.what();
    }
  }
}

TEST_F(Manifest, GlobsChooseFilesByLevel) {
  // Parses a manifest with a single tree and returns the file names in plan order, so the checks
  // below cover sorting as well as matching.
  auto names = [&](const char* glob) {
    const BuildPlan plan =
        Parse(std::string("title = \"t\"\n[[tree]]\nsource = \"tree\"\nglob = \"") + glob + "\"\n");
    std::vector<std::u16string> out;
    for (const auto& f : plan.body.files) out.push_back(f.name);
    return out;
  };
  using V = std::vector<std::u16string>;
  // The sort is by path and case counts: files under "Sub" come before "skip.dat" because a
  // capital S sorts ahead of a small one.
  EXPECT_EQ(names("**"), (V{u"deep.txt", u"inner.txt", u"skip.dat", u"top.txt"}));
  // A single star stays within one level, so the .txt files under Sub are not chosen.
  EXPECT_EQ(names("*.txt"), (V{u"top.txt"}));
  EXPECT_EQ(names("Sub/**"), (V{u"deep.txt", u"inner.txt"}));
  EXPECT_EQ(names("**/in?er.*"), (V{u"inner.txt"}));
  // A glob that matches nothing gives an empty list, not an error.
  EXPECT_EQ(names("nothing*"), V{});
}

}  // namespace
}  // namespace instkit::builder
