/*
 * Feeds TOML manifests to ParseManifest and checks the BuildPlan that comes back, or the
 * diagnostics when the manifest is refused. The fixture writes a small file tree first, since
 * sources, licences and icons are read from disk while parsing. Some plans go on through
 * CompressPackage and are read back with the package readers, which ties the builder's output to
 * what the setup can read. The mistake tests share one path: Diagnose turns a parse into a list of
 * diagnostics, and ExpectOne demands exactly one of the wanted severity at a given line and
 * column. Inserting a line into a shared manifest text therefore shifts the places that its cases
 * expect.
 */
#include "builder/manifest/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

#include "base/text.h"
#include "builder/manifest/catalog_file.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "builder/shared_files.h"
#include "package/format2.h"
#include "package/license_text.h"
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
  // The sizes and bytes written here are part of the tests' expectations: a.txt has 5 bytes,
  // top.txt 3, inner.txt 6, deep.txt 7 and empty.bin none. Format 1's digest also depends on the
  // files that its manifest takes. Change a content only together with the totals and the digest
  // below.
  void SetUp() override {
    WriteFile(dir_.path() / "a.txt", "alpha");
    WriteFile(dir_.path() / "empty.bin", "");
    // A UTF-8 byte-order mark of 3 bytes and 7 letters, which gives the licence size of 10 checked
    // below.
    WriteFile(dir_.path() / "lic.txt", "\xEF\xBB\xBFLicence");
    WriteFile(dir_.path() / "tree/top.txt", "top");
    WriteFile(dir_.path() / "tree/skip.dat", "not chosen");
    WriteFile(dir_.path() / "tree/Sub/inner.txt", "inner!");
    WriteFile(dir_.path() / "tree/Sub/Deeper/deep.txt", "deepest");
    WriteFile(dir_.path() / "tree/.git/HEAD.txt", "ref: refs/heads/main");
    WriteFile(dir_.path() / "tree/.git/config", "[core]");
    std::filesystem::create_directories(dir_.path() / "empty");
    // Licences the setup cannot show, and one it shows only with a byte-order mark.
    WriteFile(dir_.path() / "lic.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8));
    // The length is passed because the text holds zero bytes, at which the plain string
    // constructor would stop. The mark FF FE 00 00 begins with the UTF-16 little-endian mark FF
    // FE, so a reader that looks at two bytes only would take this file for UTF-16.
    WriteFile(dir_.path() / "utf32.txt", std::string("\xFF\xFE\x00\x00L\x00\x00\x00", 8));
    WriteFile(dir_.path() / "utf16-nomark.txt", std::string("L\x00i\x00c\x00", 6));
    // The mark promises UTF-8, but C3 opens a two-byte character and the file ends before its
    // second byte.
    WriteFile(dir_.path() / "bad-utf8-marked.txt", "\xEF\xBB\xBFLic\xC3");
    WriteFile(dir_.path() / "ru-nomark.txt", "Лицензия\n");
    // A real icon is needed because the parser checks the image; a text file in its place is
    // refused as not a usable icon. It is copied into the temporary folder so that manifests can
    // name it by a relative path.
    const auto ico = testing_files::ReadFile(std::filesystem::path(INSTKIT_TEST_DIR) / "stub.ico");
    WriteFile(dir_.path() / "icon.ico", std::string(ico.begin(), ico.end()));
  }
  // Relative sources are looked up in the temporary folder. "m.toml" is just the name that
  // diagnostics carry in front; no such file is written.
  BuildPlan Parse(const std::string& text, const ManifestOptions& options = {}) {
    return ParseManifest(text, dir_.path(), "m.toml", options);
  }
  // googletest builds a new fixture object for each test, so SetUp writes the tree again every
  // time, and a test may add files of its own before it parses.
  TempDir dir_{"manifest"};
};

// Symbolic names become indices: folders parents first whatever their order in the
// manifest, files numbered in manifest order, trees reusing declared folders, keys
// under roots and keys, shortcut targets as file numbers or folder indices.
TEST_F(Manifest, ComputesIndicesOrderAndSizes) {
  // Declared entries are numbered after the built-in ones. Folders 0 to 2 are programs, desktop
  // and app, so the first declared folder is 3. Registry roots take 0 to 4, with HKCU as 2 and
  // HKLM as 3, so the first declared key is 5. The manifest names "inner" and "child" before their
  // parents on purpose, to show that a parent still gets the lower number.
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
  // Slot 0 is Russian and slot 1 English, whatever order the manifest has them in. The licence
  // slots below follow the same rule, and a language without a licence leaves its slot empty.
  EXPECT_EQ(h.welcome[0], u"Привет");
  EXPECT_EQ(h.welcome[1], u"Hello");
  EXPECT_TRUE(h.license[0].empty());
  EXPECT_EQ(h.license[1].size(), 10u);
  EXPECT_EQ(h.icon, testing_files::ReadFile(dir_.path() / "icon.ico"));
  EXPECT_EQ(h.showUserData, 1);
  EXPECT_EQ(h.defaultFolder, u"C:\\Program Files\\Test");
  EXPECT_EQ(h.totalSize, 5 + 3 + 6 + 7 + 0);

  const auto& b = plan.body;
  // "outer" (3) before "inner" (4), which reads "Sub\Deeper"; "menu" 5; the tree adds
  // only "Sub" (6) under outer, reusing "inner" for Sub\Deeper.
  ASSERT_EQ(b.folders.size(), 4u);
  // A folder's index is its position in this list plus 3. "Outer" at position 0 is folder 3, which
  // is why "Sub\Deeper" and the tree's "Sub" both have parent 3.
  EXPECT_EQ(b.folders[0].name, u"Outer");
  EXPECT_EQ(b.folders[0].parent, 2);
  // The manifest wrote Sub/Deeper; the plan holds the path with backslashes, as one entry of two
  // levels.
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
  // The tree's files come in the order of their paths: Sub/Deeper/deep.txt, Sub/inner.txt,
  // top.txt. deep.txt lands in folder 4, since outer plus Sub\Deeper is the place already declared
  // as "inner". nothing.bin takes its name from "name" instead of its source, and lies in app (2)
  // because its entry gives no folder.
  const std::vector<Expected> files = {{u"a.txt", 3, 5, "a.txt"},
                                       {u"deep.txt", 4, 7, "tree/Sub/Deeper/deep.txt"},
                                       {u"inner.txt", 6, 6, "tree/Sub/inner.txt"},
                                       {u"top.txt", 3, 3, "tree/top.txt"},
                                       {u"nothing.bin", 2, 0, "empty.bin"}};
  ASSERT_EQ(b.files.size(), files.size());
  // The plan keeps sources apart from files, and the two lists must stay parallel: entry i of one
  // is the disk path for entry i of the other.
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(b.files[i].name, files[i].name) << i;
    EXPECT_EQ(b.files[i].folder, files[i].folder) << i;
    EXPECT_EQ(b.files[i].size, files[i].size) << i;
    EXPECT_EQ(plan.sources[i], dir_.path() / files[i].source) << i;
  }

  ASSERT_EQ(b.keys.size(), 2u);
  // "top" was declared second but comes first, as the parent of "child". It becomes key 5,
  // directly under HKLM (3), and "child" becomes key 6 with parent 5.
  EXPECT_EQ(b.keys[0].name, u"Software\\Test");
  EXPECT_EQ(b.keys[0].parent, 3);
  EXPECT_EQ(b.keys[0].removeOnUndo, 0);
  EXPECT_EQ(b.keys[1].name, u"Child\\Grandchild");
  EXPECT_EQ(b.keys[1].parent, 5);
  EXPECT_EQ(b.keys[1].removeOnUndo, 1);

  ASSERT_EQ(b.values.size(), 3u);
  // Key 6 is "child", and the named kind install_subpath is stored as 4. Its text gets backslashes
  // like a folder path, and the value without a name is the key's default value.
  EXPECT_EQ(b.values[0].key, 6);
  EXPECT_EQ(b.values[0].kind, 4);
  EXPECT_EQ(b.values[0].textData, u"Outer\\a.txt");
  EXPECT_EQ(b.values[0].name, u"");
  EXPECT_EQ(b.values[1].key, 2);
  // The largest 32-bit number must arrive unsigned and whole.
  EXPECT_EQ(b.values[1].numberData, 4294967295u);
  // A numeric kind outside the known ones is kept as written and gives a warning, not an error.
  EXPECT_EQ(b.values[2].kind, 200);

  ASSERT_EQ(b.shortcuts.size(), 2u);
  // Each variant has a target and a flag that says which list the target counts in. "a" is a file
  // id and gives file 0; "outer/Sub/Deeper/deep.txt" is a folder id followed by a path and gives
  // file 1. In the second shortcut the flag is 0, so 4 and 2 are the folders "inner" and "app".
  EXPECT_EQ(b.shortcuts[0].folder, 5);
  EXPECT_EQ(b.shortcuts[0].variant[0].name, u"Файл");
  EXPECT_EQ(b.shortcuts[0].variant[0].targetIsFile, 1);
  EXPECT_EQ(b.shortcuts[0].variant[0].target, 0);
  EXPECT_EQ(b.shortcuts[0].variant[1].target, 1);
  EXPECT_EQ(b.shortcuts[1].folder, 1);
  EXPECT_EQ(b.shortcuts[1].variant[0].targetIsFile, 0);
  EXPECT_EQ(b.shortcuts[1].variant[0].target, 4);
  EXPECT_EQ(b.shortcuts[1].variant[1].target, 2);
  EXPECT_EQ(b.logFolder, std::optional<std::uint16_t>(4));
}

// The manifest of the round trips below; format 1 or 2 is put in front.
const std::string kRoundTrip = R"(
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

// Manifest -> compressed package -> the stub's reader gives back every field and every
// file's bytes; the package passes the validator; the same input gives the same bytes.
TEST_F(Manifest, RoundTripThroughThePackageReader) {
  // The format line has to stand in front. After a table header, TOML would take the key as part
  // of that table and not as a top-level one.
  const std::string text = "format = 1\n" + kRoundTrip;
  const BuildPlan plan = Parse(text);
  const auto compressed = CompressPackage(plan);
  ASSERT_GE(compressed.size(), 2u);
  // 78 DA is the zlib header for a 32 KB window at the highest compression setting, so the call
  // without a level must use that range.
  EXPECT_EQ(compressed[0], 0x78);
  EXPECT_EQ(compressed[1], 0xDA);
  // Parses again instead of reusing the plan, so that the parse is shown to be repeatable as well
  // as the compression.
  EXPECT_EQ(CompressPackage(Parse(text)), compressed);

  // Validation comes before the reading, and a fault ends the test here with its own message,
  // before the reader could fail on the same package less clearly.
  const auto check = package::ValidateCompressedPackage(compressed);
  ASSERT_FALSE(check.fault) << check.fault->message;

  package::InflateStream in(compressed);
  // Header and body are read from one forward-only stream, so the header must be read first.
  const package::PackageHeader h = package::ReadPackageHeader(in);
  std::vector<std::vector<std::uint8_t>> data;
  // The reader hands over the stream while it stands at a file's data. The callback takes exactly
  // DataBytes(f) bytes, which leaves the stream at the next item. It appends one block per file,
  // so data[i] can be compared with the source of files[i].
  const package::PackageBody b =
      package::ReadPackageBody(in, [&](std::size_t, const package::PackageFile& f, InputStream& s) {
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
  // The only declared key follows the five roots and is therefore 5. In the same way "sub" is
  // folder 3 in the shortcut below, while log_folder = "app" gives the built-in folder 2.
  EXPECT_EQ(b.values[0].key, 5);
  ASSERT_EQ(b.shortcuts.size(), 1u);
  EXPECT_EQ(b.shortcuts[0].variant[0].target, plan.body.shortcuts[0].variant[0].target);
  EXPECT_EQ(b.shortcuts[0].variant[1].target, 3);
  EXPECT_EQ(b.logFolder, std::optional<std::uint16_t>(2));

  // Another level still makes a zlib stream the stub reads.
  const auto fast = CompressPackage(plan, 1);
  // 78 01 is the zlib header of the fastest settings. The compressed bytes may differ between
  // levels, so the comparison is made on the inflated contents.
  EXPECT_EQ(fast[0], 0x78);
  EXPECT_EQ(fast[1], 0x01);
  EXPECT_EQ(package::InflateAll(fast), package::InflateAll(compressed));
}

// format = 1 builds the bytes the builder wrote before format 2 came: the digest is that
// of this manifest's package as that builder wrote it.
TEST_F(Manifest, Format1KeepsTheBytesOfTheFirstBuilder) {
  // The digest covers the compressed bytes, so it depends on more than the package layout: the
  // fixture's files, the icon, the compression level and the output of the zlib library all go
  // into it. A different digest means that one of these changed, even if the package still reads
  // back correctly.
  EXPECT_EQ(Sha256Hex(CompressPackage(Parse("format = 1\n" + kRoundTrip))), "0f16288a2ff3d8da7e99bd6f7a98431ae267a80871dd5efa9d0c169fb8562e1d");
}

// The file of the plan with this name.
std::size_t FileNamed(const BuildPlan& plan, std::u16string_view name) {
  // Looks a file up by its exact name, so that tests need not count positions that shift when they
  // add files to the tree. The first match wins. For an unknown name it records a failure and
  // returns 0, a usable index, so the checks that follow may report errors of their own.
  for (std::size_t j = 0; j < plan.body.files.size(); ++j) {
    if (plan.body.files[j].name == name) return j;
  }
  ADD_FAILURE() << "no file " << Utf16ToUtf8(std::u16string(name));
  return 0;
}

// Format 2 is the default: what the builder writes the format 2 reader reads back, each
// file's bytes from the run it shares; the same input gives the same bytes.
TEST_F(Manifest, Format2RoundTripStoresEqualFilesOnce) {
  WriteFile(dir_.path() / "tree/Sub/copy.txt", "alpha");   // a.txt's bytes
  WriteFile(dir_.path() / "tree/Sub/other.txt", "omega");  // a.txt's size, other bytes
  for (const char* codec : {"lzma", "zlib"}) {
    // The compression key is put in front for the same reason as a format line: it must be read
    // before any table begins. No format is given, so the check for 2 below also pins the default.
    const std::string text = std::string("compression = \"") + codec + "\"\n" + kRoundTrip;
    const BuildPlan plan = Parse(text);
    EXPECT_EQ(plan.format, 2);
    const auto compressed = CompressPackage(plan, 9, 4);  // chunks of 4 bytes: files span chunks
    EXPECT_EQ(package::FormatOf(compressed), package::PackageFormat::Two);
    const package::Package2Check check = package::ValidatePackage2(compressed);
    ASSERT_FALSE(check.fault) << check.fault->message;
    const package::Package2& p = check.package;
    EXPECT_EQ(package::CodecName(p.head.codec), codec);
    EXPECT_EQ(p.header, plan.header);
    EXPECT_EQ(p.tables.body.files, plan.body.files);
    EXPECT_EQ(p.tables.body.values, plan.body.values);
    // Collects the size of the stored data without repeats, by counting an object's bytes only at
    // the file that is named as its first.
    std::uint64_t distinct = 0;
    for (std::size_t j = 0; j < plan.body.files.size(); ++j) {
      std::vector<std::uint8_t> bytes;
      const std::uint32_t o = p.tables.fileObject[j];
      // An empty file has no object. Its byte list stays empty and still has to equal its source.
      if (o != package::kNoObject) {
        // An object may lie across several chunks, and with chunks of 4 bytes the 5 bytes of
        // "alpha" cannot fit into one. Each piece names a chunk and the range within it, and
        // joining the ranges in order gives the file back.
        for (const package::DataPiece& piece : package::PiecesOf(p.head, p.tables.objects[o])) {
          const auto chunk = package::DecodeChunk(p.head, compressed, piece.chunk);
          bytes.insert(bytes.end(), chunk.begin() + piece.offset, chunk.begin() + piece.offset + piece.size);
        }
        if (p.tables.objects[o].firstFile == j) distinct += bytes.size();
      }
      EXPECT_EQ(bytes, testing_files::ReadFile(plan.sources[j])) << Utf16ToUtf8(plan.body.files[j].name);
    }
    const std::size_t a = FileNamed(plan, u"a.txt");
    EXPECT_EQ(p.tables.fileObject[FileNamed(plan, u"copy.txt")], p.tables.fileObject[a]);
    EXPECT_NE(p.tables.fileObject[FileNamed(plan, u"other.txt")], p.tables.fileObject[a]);
    EXPECT_EQ(p.head.dataSize, distinct);
    // totalSize counts both copies of "alpha", the stored data only one, and they differ by its 5
    // bytes. The files add up to 5 + 0 + 3 + 10 + 6 + 7 + 5 + 5 = 41 bytes, of which 36 are
    // stored.
    EXPECT_EQ(p.head.dataSize + 5, static_cast<std::uint64_t>(plan.header.totalSize));
    EXPECT_EQ(CompressPackage(Parse(text), 9, 4), compressed);
  }
}

// Candidates are compared byte for byte before they share: with every file's digest made
// alike, only the files of equal bytes share.
TEST_F(Manifest, FilesShareOnlyWhenTheirBytesAreEqual) {
  WriteFile(dir_.path() / "tree/Sub/copy.txt", "alpha");
  WriteFile(dir_.path() / "tree/Sub/other.txt", "omega");
  WriteFile(dir_.path() / "tree/Sub/two.txt", "top");
  const BuildPlan plan = Parse(kRoundTrip);
  // Gives the same digest for every file, so that digests cannot tell any two apart. omega has the
  // size of alpha and now its digest too, so only a comparison of the bytes can keep them
  // separate.
  const auto alike = [](const BuildPlan&, std::size_t) { return std::array<std::uint8_t, 32>{}; };
  const std::vector<std::uint32_t> objects = SharedFiles(plan, alike);
  // The real digests must lead to the same object numbers, which shows that the digest only
  // narrows the search and does not decide who shares.
  EXPECT_EQ(SharedFiles(plan), objects);
  const std::size_t a = FileNamed(plan, u"a.txt");
  const std::size_t top = FileNamed(plan, u"top.txt");
  EXPECT_EQ(objects[FileNamed(plan, u"copy.txt")], objects[a]);
  EXPECT_EQ(objects[FileNamed(plan, u"two.txt")], objects[top]);
  EXPECT_NE(objects[FileNamed(plan, u"other.txt")], objects[a]);
  EXPECT_EQ(objects[FileNamed(plan, u"empty.bin")], package::kNoObject);
  std::set<std::uint32_t> distinct(objects.begin(), objects.end());
  // The mark of the empty file is a value in this list but not an object, so it must not be
  // counted.
  distinct.erase(package::kNoObject);
  // Nine files less three leave six different contents: alpha, omega, top, inner!, deepest and not
  // chosen.
  EXPECT_EQ(distinct.size(), plan.body.files.size() - 3);  // less the empty file and two copies
}

// The diagnostics of a manifest: those of the ManifestError it throws, or the warnings
// of the plan it gives.
std::vector<Diagnostic> Diagnose(const std::function<BuildPlan()>& parse) {
  // Takes a function and not a plan, because the parse has to run inside this try block. A refused
  // manifest gives errors and warnings together, an accepted one its warnings alone.
  try {
    return parse().warnings;
  } catch (const ManifestError& e) {
    return e.diagnostics();
  }
}

// Keeps the order of the diagnostics, which the test of several mistakes relies on when it
// compares places.
std::vector<Diagnostic> OfSeverity(const std::vector<Diagnostic>& all, Severity severity) {
  std::vector<Diagnostic> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const Diagnostic& d) { return d.severity == severity; });
  return out;
}

// Lines and columns count from 1, and columns count characters, not bytes. An empty message
// matches any text, for reports whose wording belongs to the TOML library.
struct PlaceCase {
  std::string text;
  unsigned line, column;
  const char* message;  // part of the message
};

// Checks that the manifest gives exactly one diagnostic of the severity, at its place.
void ExpectOne(const std::vector<Diagnostic>& all, Severity severity, const PlaceCase& c) {
  const std::vector<Diagnostic> found = OfSeverity(all, severity);
  // The assertion guards found[0] below. It leaves only this function, so the caller's loop goes
  // on to its next case. The ManifestError is built just to print the whole list in the failure
  // text.
  ASSERT_EQ(found.size(), 1u) << c.text << "\n" << ManifestError("m.toml", all).what();
  EXPECT_EQ(found[0].line, c.line) << found[0].message;
  EXPECT_EQ(found[0].column, c.column) << found[0].message;
  EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
}

// Every mistake names its line and column, once: what refers to a broken entry is not
// reported again.
TEST_F(Manifest, MistakesNameTheirPlace) {
  const std::string t = "title = \"t\"\nlog_folder = \"app\"\n";  // lines 1 and 2
  const std::string longName(256, 'a');
  // A wrong value is reported at its opening quote: column 10 after "source = ", 8 after "path = "
  // or "name = ". What concerns an entry as a whole, such as a missing key, is reported at its
  // header in column 1. A clash is reported at the later entry and names the line of the earlier
  // one, and a cycle at the id of its first member. Lengths are tested one over the limit: 256
  // characters against 255 for file and folder names, 252 against 251 for shortcut names.
  const std::vector<PlaceCase> cases = {
      {"title = \"t\"\ncolour = 1\n", 2, 1, "unknown key \"colour\""},
      {t + "[[file]]\nsource = \"a.txt\"\nfodler = \"app\"\n", 5, 1, "unknown key \"fodler\" in [[file]]"},
      {t + "[[file]]\nsource = \"a.txt\"\nfolder = \"bin\"\n", 5, 10, "unknown folder \"bin\""},
      {t + "[[shortcut]]\nru = { name = \"a\", file = \"x\" }\nen = { name = \"b\", folder = \"app\" }\n", 4,
       27, "unknown file \"x\""},
      {t + "[[folder]]\nid = \"a\"\nparent = \"b\"\n[[folder]]\nid = \"b\"\nparent = \"a\"\n", 4, 6,
       "folder parents form a cycle: a -> b -> a"},
      {t + "[[key]]\nid = \"a\"\nparent = \"a\"\npath = \"x\"\n", 4, 6, "key parents form a cycle: a -> a"},
      {t + "[[folder]]\nid = \"x\"\npath = 'a\\..\\b'\n", 5, 8, "contains \"..\""},
      {t + "[[folder]]\nid = \"x\"\npath = 'C:\\Windows'\n", 5, 8, "is an absolute path"},
      {t + "[[folder]]\nid = \"x\"\npath = '\\Windows'\n", 5, 8, "is an absolute path"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"ab:c\"\n", 5, 8, "forbids in file names"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"a?\"\n", 5, 8, "forbids in file names"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"sub/a\"\n", 5, 8, "must not contain"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"nul.txt\"\n", 5, 8, "device name"},
      // Every device name the setup refuses, refused here with its place.
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"CONIN$\"\n", 5, 8, "a device name that Windows reserves"},
      {t + "[[folder]]\nid = \"x\"\npath = 'data\\conout$'\n", 5, 8, "a device name that Windows reserves"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"COM¹.log\"\n", 5, 8,
       "a device name that Windows reserves"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"NUL .txt\"\n", 5, 8,
       "a device name that Windows reserves"},
      {t + "[[file]]\nsource = \"a.txt\"\nname = \"" + longName + "\"\n", 5, 8, "longer than 255"},
      {t + "[[folder]]\nid = \"x\"\npath = 'ok\\" + longName + "'\n", 5, 8, "longer than 255"},
      {t + "[[file]]\nsource = \"missing.txt\"\n", 4, 10, "file not found"},
      {t + "[[file]]\nsource = \"tree\"\n", 4, 10, "is a folder, not a file"},
      {t + "[[tree]]\nsource = \"a.txt\"\n", 4, 10, "is a file, not a folder"},
      {t + "[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"a.txt\"\n", 5, 1,
       "two files named \"a.txt\" in folder \"app\" (the other at line 3)"},
      {t + "[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"a.txt\"\nname = \"A.TXT\"\n", 5, 1,
       "two files named \"A.TXT\" and \"a.txt\" (line 3) in folder \"app\""},
      {t + "[[folder]]\nid = \"a\"\npath = \"X\"\n[[folder]]\nid = \"b\"\npath = \"x\"\n", 6, 1,
       "folder \"b\" has the same place as folder \"a\" (line 3)"},
      {"[welcome]\nru = \"x\"\n", 1, 1, "missing key \"title\""},
      {"title = \"\"\nlog_folder = \"app\"\n", 1, 9, "\"title\" is empty"},
      {"title = \"  \"\nlog_folder = \"app\"\n", 1, 9, "\"title\" is empty"},
      {t + "default_folder = \"\"\n", 3, 18, "\"default_folder\" is empty"},
      {t + "show_user_data = \"yes\"\n", 3, 18, "must be true or false"},
      {t + "protect_install_folder = \"no\"\n", 3, 26, "\"protect_install_folder\" must be true or false"},
      {t + "language_dialog = 1\n", 3, 19, "\"language_dialog\" must be true or false"},
      {t + "format = 3\n", 3, 10, "\"format\" is 1 (the first package format, zlib only) or 2"},
      {t + "format = \"2\"\n", 3, 10, "\"format\" is 1"},
      {t + "compression = \"xz\"\n", 3, 15, "\"compression\" is \"lzma\" (the default) or \"zlib\", not \"xz\""},
      {t + "format = 1\ncompression = \"lzma\"\n", 4, 15, "format 1 is compressed with zlib only"},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"number\"\n", 3, 1, "needs \"number\""},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"install_day\"\ntext = \"x\"\n", 6, 8, "takes no \"text\""},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"colour\"\n", 5, 8, "unknown value kind \"colour\""},
      {t + "[[value]]\nkey = \"nokey\"\nkind = 2\n", 4, 7, "unknown key \"nokey\""},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = 5\nnumber = -1\n", 6, 10, "from 0 to 4294967295"},
      {t + "[[key]]\nid = \"k\"\npath = 'a\\\\b'\n", 5, 8, "empty level"},
      {t + "[[key]]\nid = \"k\"\nparent = \"hkey_local_machine\"\npath = \"x\"\n", 5, 10,
       "unknown registry root \"hkey_local_machine\"; the roots are HKEY_CLASSES_ROOT (HKCR), "
       "HKEY_CURRENT_CONFIG "
       "(HKCC), HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU)"},
      {t + "[[value]]\nkey = \"HKLN\"\nkind = 2\n", 4, 7, "unknown registry root \"HKLN\""},
      {t + "[[value]]\nkey = \"HKCU\"\nname = \"Path\"\nkind = 2\n[[value]]\nkey = \"HKCU\"\nname = "
           "\"PATH\"\n"
           "kind = 2\n",
       9, 8, "two values named \"PATH\" in key \"HKCU\" (the other at line 5)"},
      // Two keys that name one place hold one set of values; the default value counts too.
      {t + "[[key]]\nid = \"a\"\npath = 'Software\\X'\n[[key]]\nid = \"b\"\npath = 'software\\x'\n"
           "[[value]]\nkey = \"a\"\nkind = 2\n[[value]]\nkey = \"b\"\nkind = 3\n",
       12, 1, "two default values in key \"b\" (the other at line 9)"},
      {t + "[[shortcut]]\nru = { name = \"Демо\", folder = \"app\" }\nen = { name = \"Demo\", folder = "
           "\"app\" }\n"
           "[[shortcut]]\nru = { name = \"ДЕМО\", folder = \"app\" }\nen = { name = \"Other\", folder = "
           "\"app\" }\n",
       7, 15, "two \"ru\" shortcuts named \"ДЕМО\" in folder \"programs\" (the other at line 4)"},
      {t + "[[shortcut]]\nru = { name = \"" + std::string(252, 'a') +
           "\", folder = \"app\" }\n"
           "en = { name = \"b\", folder = \"app\" }\n",
       4, 15, "longer than 251 characters"},
      {t + "[[shortcut]]\nru = { name = \"a\" }\nen = { name = \"b\", folder = \"app\" }\n", 4, 6,
       "needs either \"file\" or \"folder\""},
      {"title = \"t\"\nlog_folder = \"nowhere\"\n", 2, 14, "unknown folder \"nowhere\""},
      {t + "icon = \"a.txt\"\n", 3, 8, "not a usable icon"},
      {t + "[file]\nsource = \"a.txt\"\n", 3, 1, "must be written as [[file]]"},
      {t + "[[tree]]\nsource = \"tree\"\nglob = \"*.gz\"\n", 5, 8, "glob \"*.gz\" matches no file in "},
      {t + "[[tree]]\nsource = \"tree\"\nglob = [\"*.txt\", \"RBASH\"]\n", 5, 18,
       "glob \"RBASH\" matches no file"},
      {t + "[[tree]]\nsource = \"tree\"\nglob = \"[a-\"\n", 5, 8, "without its \"]\""},
      {t + "[[tree]]\nsource = \"tree\"\nglob = \"../*\"\n", 5, 8, "stays inside its tree"},
      {t + "[[tree]]\nsource = \"tree\"\nglob = \"*.txt\"\nexclude = \"top*\"\n", 6, 11,
       "every file the globs choose is excluded"},
      {t + "[[tree]]\nsource = \"empty\"\n", 4, 10, "holds no file"},
      {t + "[license]\nru = \"lic.gz\"\n", 4, 6, "is a gzip file"},
      {t + "[license]\nen = \"utf32.txt\"\n", 4, 6, "is UTF-32"},
      {t + "[license]\nen = \"utf16-nomark.txt\"\n", 4, 6, "control character U+0000"},
      {t + "[license]\nen = \"bad-utf8-marked.txt\"\n", 4, 6, "is marked UTF-8 but is not valid UTF-8"},
      {"title = \"unterminated\n", 1, 22, ""},  // a TOML syntax error, as toml++ words it
      // Bytes on which the TOML library fails a check of its own: an error at the
      // character it met, never an abort (columns count characters, not bytes).
      {"[`", 1, 2, "this is not valid TOML: unexpected '`'"},
      {"[[`", 1, 3, "this is not valid TOML: unexpected '`'"},
      {"title = \"Демо\"\n[ `", 2, 3, "this is not valid TOML: unexpected '`'"},
  };
  for (const auto& c : cases) {
    const auto all = Diagnose([&] { return Parse(c.text); });
    ExpectOne(all, Severity::kError, c);
    const std::vector<Diagnostic> errors = OfSeverity(all, Severity::kError);
    // ExpectOne returns only from itself when the count is wrong, so errors[0] needs this check of
    // its own.
    if (errors.size() == 1) {
      // Searching backwards from position 0 matches only at the very start. The printed form must
      // begin with file, line, column and severity, in that order.
      EXPECT_EQ(
          FormatDiagnostic("m.toml", errors[0])
              .rfind("m.toml:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": error: ", 0),
          0u);
    }
  }
}

// Format 2's registry items: folder names become folder numbers, files file numbers, each
// kind its entry; their mistakes name their place, and format 1 has no room for them.
TEST_F(Manifest, RegistryItemsOfFormat2) {
  // Has one item of each kind, with known numbers to look for: "bin" becomes folder 3, "exe" file
  // 0 and "k" key 5.
  const std::string items = R"(title = "t"
[[folder]]
id = "bin"
[[file]]
source = "a.txt"
folder = "bin"
id = "exe"
[[key]]
id = "k"
path = 'Software\Acme'
[[value]]
key = "k"
name = "Home"
kind = "expand_text"
text = '{bin}\a.txt;{{x};%TEMP%'
[[value]]
key = "k"
name = "Dirs"
kind = "multi_text"
texts = ['{app}', 'plain']
[[value]]
key = "k"
name = "Flags"
kind = "dword"
number = -1
[[value]]
key = "k"
name = "Big"
kind = "qword"
number = -2
[[value]]
key = "k"
name = "Blob"
kind = "binary"
data = "0aFF00"
[[path]]
folder = "bin"
position = "prepend"
[[file_type]]
extension = ".acme"
prog_id = "Acme.Document"
description = "Acme"
icon = "exe"
open = "exe"
[[url_protocol]]
scheme = "acme"
open = "exe"
arguments = '--url "%1"'
)";
  const BuildPlan plan = Parse(items);
  const package::RegistryItems& r = plan.body.items;
  ASSERT_EQ(r.values.size(), 5u);
  // {bin} is replaced by its folder number, {3}. The doubled brace is passed on as it stands, and
  // the x after it is not looked up as a folder; %TEMP% is left alone too.
  EXPECT_EQ(r.values[0], (package::TypedValue{u"Home", 5, 1, u"{3}\\a.txt;{{x};%TEMP%", {}, 0, {}}));
  EXPECT_EQ(r.values[1].texts, (std::vector<std::u16string>{u"{2}", u"plain"}));
  // A negative dword is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF and is not extended
  // to 64 bits. The qword -2 below uses all 64 bits and ends in FE.
  EXPECT_EQ(r.values[2].number, 0xFFFFFFFFu);
  EXPECT_EQ(r.values[3].number, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(r.values[4].data, (std::vector<std::uint8_t>{0x0a, 0xFF, 0x00}));
  // Folder 3 and a position of 1 for "prepend".
  EXPECT_EQ(r.paths, (std::vector<package::PathEntry>{{3, 1}}));
  // The file type gives no arguments, so the opened file's name is passed in quotes, as "%1". The
  // URL protocol below gives its own, and they are kept unchanged.
  EXPECT_EQ(r.fileTypes, (std::vector<package::FileType>{{u".acme", u"Acme.Document", u"Acme", 0, 0, u"\"%1\""}}));
  EXPECT_EQ(r.urlProtocols, (std::vector<package::UrlProtocol>{{u"acme", u"", 0, u"--url \"%1\""}}));
  // Values of the kinds new in format 2 go into the items list alone. An entry here as well would
  // mean that one manifest value is held twice.
  EXPECT_TRUE(plan.body.values.empty());

  // This text has no log_folder, but the warning about it does not disturb the cases: ExpectOne
  // counts only errors here.
  const std::string t = "title = \"t\"\n[[file]]\nsource = \"a.txt\"\nid = \"exe\"\n";  // lines 1 to 4
  const std::vector<PlaceCase> cases = {
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"expand_text\"\ntext = '{nowhere}'\n", 8, 8,
       "unknown folder \"nowhere\""},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"multi_text\"\ntexts = ['a', '']\n", 8, 15, "is empty"},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"dword\"\nnumber = 4294967296\n", 8, 10, "a dword is"},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"binary\"\ndata = \"0g\"\n", 8, 8, "hexadecimal"},
      {t + "[[value]]\nkey = \"HKCU\"\nkind = \"qword\"\ntext = \"x\"\n", 8, 8, "takes no \"text\""},
      {t + "[[path]]\nfolder = \"app\"\nposition = \"middle\"\n", 7, 12, "\"append\""},
      {t + "[[file_type]]\nextension = \"acme\"\nprog_id = \"A.B\"\nopen = \"exe\"\n", 6, 13,
       "an extension is"},
      {t + "[[file_type]]\nextension = \".a\"\nprog_id = \"A\\\\B\"\nopen = \"exe\"\n", 7, 11,
       "backslash"},
      {t + "[[url_protocol]]\nscheme = \"a b\"\nopen = \"exe\"\n", 6, 10, "a scheme holds only"},
      {t + "[[url_protocol]]\nscheme = \"ab\"\nopen = \"nothing\"\n", 7, 8, "unknown file"},
      {"format = 1\n" + t + "[[path]]\nfolder = \"app\"\n", 6, 1, "needs package format 2"},
  };
  for (const auto& c : cases) ExpectOne(Diagnose([&] { return Parse(c.text); }), Severity::kError, c);
}

// A key's registry view: "32" puts it, and the keys below it, in the 32-bit view; the
// 64-bit one is the default. Format 1 has no room for it.
TEST_F(Manifest, AKeysRegistryView) {
  const BuildPlan plan = Parse(R"(title = "t"
[[key]]
id = "a"
parent = "HKLM"
path = 'Software\Acme'
view = "32"
[[key]]
id = "b"
parent = "a"
path = 'Settings'
[[key]]
id = "c"
parent = "HKLM"
path = 'Software\Acme'
view = "64"
)");
  ASSERT_EQ(plan.body.keys.size(), 3u);
  // "a" asks for the 32-bit view, and "b" gets it from its parent without saying so. "c" names the
  // same path as "a" but stays in the 64-bit view, so the two are separate keys in the plan.
  EXPECT_EQ(plan.body.keys[0].view32, 1);
  EXPECT_EQ(plan.body.keys[1].view32, 1);
  EXPECT_EQ(plan.body.keys[2].view32, 0);

  const std::string key = "title = \"t\"\n[[key]]\nid = \"a\"\nparent = \"HKLM\"\npath = 'Software\\A'\n";  // lines 1 to 5
  // The last case asks for "64" under a parent in the 32-bit view. A child may not leave its
  // parent's view, and the error stands at the child's own view line, 11.
  const std::vector<PlaceCase> cases = {
      {"format = 1\n" + key + "view = \"32\"\n", 7, 8, "a key's registry view needs package format 2"},
      {key + "view = \"86\"\n", 6, 8, "a key's view is \"64\""},
      {key + "view = \"32\"\n[[key]]\nid = \"b\"\nparent = \"a\"\npath = 'B'\nview = \"64\"\n", 11, 8,
       "so it is in that key's view (32)"},
  };
  for (const auto& c : cases) ExpectOne(Diagnose([&] { return Parse(c.text); }), Severity::kError, c);
}

// A shortcut's properties and the last page's program: what the manifest says reaches
// format 2's package; every mistake names its place, and format 1 refuses them.
TEST_F(Manifest, ShortcutPropertiesAndTheFinishProgram) {
  // Seven lines, shared by the accepted manifest and the faulty ones. The file "exe" becomes
  // number 0 and the folder "docs" number 3.
  const std::string base = R"(title = "t"
log_folder = "app"
[[file]]
source = "a.txt"
id = "exe"
[[folder]]
id = "docs"
)";
  const BuildPlan plan = Parse(base + R"([[shortcut]]
ru = { name = "a", file = "exe" }
en = { name = "b", file = "exe" }
arguments = '--open "x y"'
working_folder = "docs"
icon = "exe"
icon_index = -2
description = "Подсказка"
show = "minimized"
app_id = "Acme.Demo"
[[shortcut]]
ru = { name = "c", folder = "docs" }
en = { name = "d", folder = "docs" }
[finish]
run = "exe"
arguments = "--first-run"
checked = false
text = { en = "Start Demo", ru = "Запустить Demo" }
)");
  ASSERT_EQ(plan.body.shortcuts.size(), 2u);
  const package::ShortcutDetails& d = plan.body.shortcuts[0].details;
  EXPECT_EQ(d.arguments, u"--open \"x y\"");
  EXPECT_EQ(d.workingFolder, 3);
  EXPECT_EQ(d.icon, 0u);
  // Windows reads a negative icon index as a resource id, so the sign has to survive.
  EXPECT_EQ(d.iconIndex, -2);
  EXPECT_EQ(d.description, u"Подсказка");
  EXPECT_EQ(d.show, static_cast<std::uint8_t>(package::ShowCommand::Minimized));
  EXPECT_EQ(d.appId, u"Acme.Demo");
  // The second shortcut sets no property, and nothing of the first one's may carry over to it.
  EXPECT_TRUE(plan.body.shortcuts[1].details.IsPlain());
  ASSERT_TRUE(plan.body.finish);
  // The expected entry runs file 0, arguments, unchecked, and then the texts with their language
  // codes.
  EXPECT_EQ(*plan.body.finish,
            (package::FinishRun{0, u"--first-run", 0, {{u"en", u"Start Demo"}, {u"ru", u"Запустить Demo"}}}));
  // The box is checked unless the manifest says otherwise.
  EXPECT_EQ(Parse(base + "[finish]\nrun = \"exe\"\ntext = { en = \"Go\" }\n").body.finish->checked, 1);

  const std::string sc = base +
                         "[[shortcut]]\nru = { name = \"a\", file = \"exe\" }\n"
                         "en = { name = \"b\", file = \"exe\" }\n";  // lines 8 to 10
  const std::string one = "format = 1\n";
  // A missing key has no place of its own and is reported at the [finish] header, while a wrong
  // language code or text is reported within its line. icon_index without icon is refused, as
  // there is no file for the index to refer to. The app_id of 129 characters is one over the
  // limit.
  const std::vector<PlaceCase> cases = {
      {sc + "show = \"hidden\"\n", 11, 8, "\"show\" is \"normal\", \"minimized\" or \"maximized\""},
      {sc + "icon_index = 2\n", 11, 14, "\"icon_index\" needs \"icon\""},
      {sc + "icon = \"exe\"\nicon_index = 1.5\n", 12, 14, "must be a whole number"},
      {sc + "app_id = \"Acme Demo\"\n", 11, 10, "1 to 128 characters without a space"},
      {sc + "app_id = \"" + std::string(129, 'a') + "\"\n", 11, 10, "1 to 128 characters"},
      {sc + "working_folder = \"nowhere\"\n", 11, 18, "unknown folder \"nowhere\""},
      {sc + "icon = \"nofile\"\n", 11, 8, "unknown file \"nofile\""},
      {sc + "hotkey = \"F1\"\n", 11, 1, "unknown key \"hotkey\" in [[shortcut]]"},
      {one + sc + "arguments = \"-x\"\n", 12, 13, "shortcut \"arguments\" needs package format 2"},
      {base + "[finish]\ntext = { en = \"Go\" }\n", 8, 1, "missing key \"run\" in [finish]"},
      {base + "[finish]\nrun = \"nofile\"\ntext = { en = \"Go\" }\n", 9, 7, "unknown file \"nofile\""},
      {base + "[finish]\nrun = \"exe\"\n", 8, 1, "missing key \"text\" in [finish]"},
      {base + "[finish]\nrun = \"exe\"\ntext = { EN = \"Go\" }\n", 10, 15, "two-letter tag"},
      {base + "[finish]\nrun = \"exe\"\ntext = { en = \"\" }\n", 10, 15, "the [finish] text \"en\" is empty"},
      {base + "[finish]\nrun = \"exe\"\ntext = {}\n", 10, 8, "[finish] text names no language"},
      {base + "[finish]\nrun = \"exe\"\nchecked = \"yes\"\ntext = { en = \"Go\" }\n", 10, 11,
       "must be true or false"},
      {one + base + "[finish]\nrun = \"exe\"\ntext = { en = \"Go\" }\n", 9, 1,
       "[finish] needs package format 2"},
  };
  for (const auto& c : cases) {
    // Adds the manifest to any failure below. Some checks in ExpectOne print only the message that
    // was found, which does not tell which case it came from.
    SCOPED_TRACE(c.text);
    ExpectOne(Diagnose([&] { return Parse(c.text); }), Severity::kError, c);
  }
}

// A shortcut may be named in any of the package's languages beside Russian and English; a
// language it does not name takes the English name at the setup.
TEST_F(Manifest, ShortcutNamesInThePackagesLanguages) {
  const std::string base = R"(title = "t"
languages = ["en", "ru", "de", "ja"]
[welcome]
en = "a"
ru = "b"
de = "c"
ja = "d"
[[file]]
source = "a.txt"
id = "exe"
[[folder]]
id = "docs"
)";  // lines 1 to 12
  const std::string sc = base +
                         "[[shortcut]]\nru = { name = \"Прил\", file = \"exe\" }\n"
                         "en = { name = \"App\", file = \"exe\" }\n";  // lines 13 to 15
  // Names ja before de, while "languages" has de before ja, so the expected list can come only
  // from the order of "languages". The variants may also differ in what they open: de points to
  // file 0, ja to folder 3.
  const BuildPlan plan = Parse(sc + "ja = { name = \"アプリ\", folder = \"docs\" }\n"
                                    "de = { name = \"Anwendung\", file = \"exe\" }\n");
  ASSERT_EQ(plan.body.shortcuts.size(), 1u);
  // In the order of "languages", whatever the manifest's order.
  EXPECT_EQ(plan.body.shortcuts[0].languages,
            (std::vector<package::LanguageVariant>{{"de", {u"Anwendung", 1, 0}}, {"ja", {u"アプリ", 0, 3}}}));
  // Russian and English have fixed slots in a shortcut and do not appear in this list, so a
  // shortcut with just those two leaves it empty.
  EXPECT_TRUE(Parse(sc).body.shortcuts[0].languages.empty());

  // A known language code outside the package's languages gets a message that lists them, whereas
  // "de2" is treated as a misspelt key. In that case the "de" name on the line before it is
  // accepted, so a single error remains. Format 1 always has the languages en and ru, so there a
  // "de" name is refused even without a languages line.
  const std::vector<PlaceCase> cases = {
      {sc + "fr = { name = \"Appli\", file = \"exe\" }\n", 16, 1,
       "[[shortcut]] has a name for \"fr\", which is not among the package's languages (\"en\", \"ru\", \"de\", "
       "\"ja\")"},
      {sc + "de = { name = \"A\\\\B\", file = \"exe\" }\n", 16, 15, "shortcut name"},
      {sc + "de = { name = \"Anwendung\" }\n", 16, 6, "the \"de\" shortcut needs either \"file\" or \"folder\""},
      {sc + "de = { name = \"Anwendung\", file = \"nofile\" }\n", 16, 35, "unknown file \"nofile\""},
      {sc + "[[shortcut]]\nru = { name = \"x\", file = \"exe\" }\nen = { name = \"y\", file = \"exe\" }\n"
            "de = { name = \"app\", file = \"exe\" }\nde2 = 1\n",
       20, 1, "unknown key \"de2\" in [[shortcut]]"},
      {"format = 1\n" + std::string("title = \"t\"\n[[file]]\nsource = \"a.txt\"\nid = \"exe\"\n") +
           "[[shortcut]]\nru = { name = \"a\", file = \"exe\" }\nen = { name = \"b\", file = \"exe\" }\n"
           "de = { name = \"c\", file = \"exe\" }\n",
       9, 1, "which is not among the package's languages (\"en\", \"ru\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectOne(Diagnose([&] { return Parse(c.text); }), Severity::kError, c);
  }
}

// Warnings do not stop the build; each names its place.
TEST_F(Manifest, WarningsNameTheirPlace) {
  // Names a log folder, so that the cases built on it give their own warning alone. The first case
  // leaves it out, because that warning is the one it expects.
  const std::string t = "title = \"t\"\nlog_folder = \"app\"\n";
  const std::vector<PlaceCase> cases = {
      {"title = \"t\"\n", 1, 1, "no \"log_folder\": the setup saves no uninstall log"},
      {t + "[license]\nru = \"ru-nomark.txt\"\n", 4, 6, "is UTF-8 without a byte-order mark"},
      {t + "[[value]]\nkey = \"HKCU\"\nname = \"X\"\nkind = 200\n", 6, 8,
       "value kind 200 writes nothing; the kinds that write a value are 0 to 7"},
      {t + "show_user_data = true\n", 3, 18, "no [[value]] writes"},
      {t + "[[value]]\nkey = \"HKCU\"\nname = \"Org\"\nkind = \"organization\"\n", 6, 8,
       "asks only with show_user_data = true"},
      {t + "[[tree]]\nsource = \"tree\"\nglob = [\"**/*.txt\", \".git/**\"]\n", 5, 8,
       "takes the version-control folder \".git\""},
  };
  for (const auto& c : cases) {
    const auto all = Diagnose([&] { return Parse(c.text); });
    // ExpectOne looks at one severity only, so the absence of errors has to be checked separately.
    EXPECT_TRUE(OfSeverity(all, Severity::kError).empty()) << c.text;
    ExpectOne(all, Severity::kWarning, c);
    // --werror: the same diagnostic, now an error that stops the build.
    const auto strict = Diagnose([&] { return Parse(c.text, {.warningsAreErrors = true}); });
    ExpectOne(strict, Severity::kError, c);
  }
}

// A UTF-8 licence without a mark is stored with one, so that the setup reads it as
// UTF-8; ASCII alone and marked texts stay as they are.
TEST_F(Manifest, LicencesAreStoredSoTheSetupReadsThemRight) {
  const BuildPlan plan =
      Parse("title = \"t\"\nlog_folder = \"app\"\n[license]\nru = \"ru-nomark.txt\"\nen = \"a.txt\"\n");
  // The expected bytes are built from the file on disk with the three bytes of the UTF-8 mark in
  // front, so the test shows that nothing else in the licence changes.
  const auto ru = testing_files::ReadFile(dir_.path() / "ru-nomark.txt");
  std::vector<std::uint8_t> marked = {0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), ru.begin(), ru.end());
  EXPECT_EQ(plan.header.license[0], marked);
  // Decoding drops the mark again and turns the file's line feed into a carriage return and line
  // feed.
  EXPECT_EQ(package::DecodeLicense(plan.header.license[0]), u"Лицензия\r\n");
  EXPECT_EQ(plan.header.license[1], testing_files::ReadFile(dir_.path() / "a.txt"));
}

// One manifest with five mistakes in five parts reports all five, sorted by line, with
// the warnings among them; an entry that refers to a broken one adds nothing.
TEST_F(Manifest, ReportsEveryMistakeAtOnce) {
  // The file in "docs", the value under "k" and both halves of the shortcut refer to entries that
  // are themselves faulty. They must stay silent, or one mistake would show up as several.
  const std::string text = R"(title = ""
[[folder]]
id = "docs"
path = 'a\..\b'
[[file]]
source = "a.txt"
folder = "docs"
[[file]]
source = "missing.txt"
[[key]]
id = "k"
parent = "HKEY_LOCAL_MASHINE"
path = "Software"
[[value]]
key = "k"
kind = "number"
number = 1
[[value]]
key = "HKCU"
kind = "colour"
[[shortcut]]
ru = { name = "a", file = "docs/a.txt" }
en = { name = "b", folder = "docs" }
)";
  try {
    Parse(text);
    FAIL() << "accepted";
  } catch (const ManifestError& e) {
    const auto errors = OfSeverity(e.diagnostics(), Severity::kError);
    std::vector<std::pair<unsigned, unsigned>> places;
    for (const Diagnostic& d : errors) places.emplace_back(d.line, d.column);
    EXPECT_EQ(places,
              (std::vector<std::pair<unsigned, unsigned>>{{1, 9}, {4, 8}, {9, 10}, {12, 10}, {20, 8}}))
        << e.what();
    // The error's own place is that of the first error, not of the first diagnostic: the warning
    // at 1:1 comes earlier in the report, and column 9 shows that it was passed over.
    EXPECT_EQ(e.line(), 1u);
    EXPECT_EQ(e.column(), 9u);
    // The report: one line per diagnostic in line order, the log-folder warning first.
    const std::string report = e.what();
    EXPECT_EQ(report.rfind("m.toml:1:1: warning: no \"log_folder\"", 0), 0u) << report;
    // Each search begins at the previous match, so the lines must appear in the order of the
    // places. The line break at the start of the pattern ties a match to the beginning of a line;
    // it can be relied on because the warning takes the first line. After a miss the position
    // stays, and the remaining places are still checked.
    std::size_t at = 0;
    for (const auto& [line, column] : places) {
      const std::string head =
          "\nm.toml:" + std::to_string(line) + ":" + std::to_string(column) + ": error: ";
      const std::size_t next = report.find(head, at);
      EXPECT_NE(next, std::string::npos) << head << " in\n" << report;
      at = next == std::string::npos ? at : next;
    }
  }
}

// A report stops after kMaxReportedErrors errors and says how many it left out; the
// diagnostics keep them all.
TEST_F(Manifest, ReportIsCapped) {
  std::string text = "title = \"t\"\nlog_folder = \"app\"\n";
  const std::size_t count = kMaxReportedErrors + 7;
  // The number keeps the keys different. A repeated key would be a TOML syntax error and not a
  // list of unknown keys.
  for (std::size_t i = 0; i < count; ++i) text += "colour" + std::to_string(i) + " = 1\n";
  try {
    Parse(text);
    FAIL() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_EQ(e.diagnostics().size(), count);
    const std::string report = e.what();
    // The shown errors take one line each and the closing line about the rest has no line break
    // after it, so the breaks equal the number of errors shown.
    EXPECT_EQ(static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')), kMaxReportedErrors);
    EXPECT_NE(report.find("m.toml: error: 7 more errors not shown"), std::string::npos) << report;
  }
}

// Globs choose files level by level and without regard to case; a list of globs
// chooses what any of them does; exclude leaves out what it matches and everything
// below a folder it matches; version-control folders stay out unless named.
TEST_F(Manifest, GlobsChooseFiles) {
  // The lines are added at the end of the [[tree]] entry, so they may hold only keys of that
  // table. Only names come back, which is enough because no two files in the fixture's tree share
  // one.
  auto names = [&](const std::string& lines) {
    const BuildPlan plan =
        Parse("title = \"t\"\nlog_folder = \"app\"\n[[tree]]\nsource = \"tree\"\n" + lines);
    std::vector<std::u16string> out;
    for (const auto& f : plan.body.files) out.push_back(f.name);
    return out;
  };
  using V = std::vector<std::u16string>;
  const struct {
    const char* lines;
    V expected;
  } cases[] = {
      {"", {u"deep.txt", u"inner.txt", u"skip.dat", u"top.txt"}},
      {"glob = \"**\"", {u"deep.txt", u"inner.txt", u"skip.dat", u"top.txt"}},
      {"glob = \"*.txt\"", {u"top.txt"}},
      {"glob = \"*.TXT\"", {u"top.txt"}},
      {"glob = \"sub/**\"", {u"deep.txt", u"inner.txt"}},
      {"glob = 'SUB\\*'", {u"inner.txt"}},
      {"glob = \"**/in?er.*\"", {u"inner.txt"}},
      {"glob = \"**/[st]*\"", {u"skip.dat", u"top.txt"}},
      {"glob = \"**/[!st]*.txt\"", {u"deep.txt", u"inner.txt"}},
      {"glob = \"**/[a-e]*\"", {u"deep.txt"}},
      {"glob = [\"*.dat\", \"Sub/Deeper/*\"]", {u"deep.txt", u"skip.dat"}},
      {"exclude = \"sub\"", {u"skip.dat", u"top.txt"}},
      {"exclude = [\"*.dat\", \"**/deep*\"]", {u"inner.txt", u"top.txt"}},
      {"glob = \".git/**\"", {u"HEAD.txt", u"config"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.lines), c.expected) << c.lines;
}


// The languages the manifest names go into a format 2 package in its order, each with its
// catalog, welcome and licence; a catalog of the publisher's own adds or replaces one.
TEST_F(Manifest, LanguagesGoIntoThePackageWithTheirTexts) {
  // The first catalog is only a starting value; the loop puts the English text in its place,
  // wherever it stands in the list.
  std::string english(ShippedCatalogs()[0].text);
  for (const ShippedCatalog& shipped : ShippedCatalogs()) {
    if (shipped.code == "en") english = shipped.text;
  }
  std::string esperanto = english;
  // The counts are the lengths of the replaced texts with their quotes: 11 characters for the code
  // line and 8 for "Next >". They must change together with the search texts, or the new catalog
  // would lose or keep characters around them.
  esperanto.replace(esperanto.find("code = \"en\""), 11, "code = \"eo\"");
  esperanto.replace(esperanto.find("\"Next >\""), 8, "\"Plu >\"");
  WriteFile(dir_.path() / "eo.toml", esperanto);
  // This catalog calls itself "de" but keeps the English texts. Finding "Next >" for German later
  // proves that the publisher's file was used and not the shipped catalog.
  std::string german = english;
  german.replace(german.find("code = \"en\""), 11, "code = \"de\"");
  WriteFile(dir_.path() / "de.toml", german);

  const BuildPlan plan = Parse(R"(title = "t"
languages = ["ja", "eo", "de", "ru"]
language_files = ["eo.toml", "de.toml"]
[welcome]
ja = "ようこそ"
eo = "Bonvenon"
de = "Willkommen"
ru = "Привет"
[license]
ja = "lic.txt"
eo = "lic.txt"
de = "lic.txt"
ru = "lic.txt"
)");
  const auto& languages = plan.header.languages;
  ASSERT_EQ(languages.size(), 4u);
  EXPECT_EQ(languages[0].catalog.code, "ja");
  EXPECT_EQ(languages[0].catalog[lang::TextKey::NextButton], u"次へ >");
  EXPECT_EQ(languages[0].welcome, u"ようこそ");
  EXPECT_EQ(languages[1].catalog[lang::TextKey::NextButton], u"Plu >");
  EXPECT_EQ(languages[1].catalog.languageId, 0);  // no LANGID known for "eo"
  EXPECT_EQ(languages[2].catalog[lang::TextKey::NextButton], u"Next >");  // replaced by the file
  // A language without a file of its own takes the shipped catalog, which equals the built-in one.
  // Russian comes last in the languages list, yet its licence is also in the fixed slot 0.
  EXPECT_EQ(languages[3].catalog, lang::BuiltinRussian());
  EXPECT_EQ(languages[3].license, plan.header.license[0]);
  // Format 1's slots keep Russian and English as before; there is no English here.
  EXPECT_EQ(plan.header.welcome[0], u"Привет");
  EXPECT_TRUE(plan.header.welcome[1].empty());

  // The default: English and Russian, in format 2 as catalogs, in format 1 as the slots alone.
  const std::string plain = "title = \"t\"\n[welcome]\nen = \"Hi\"\n";
  // The manifest has no "languages" line and no Russian welcome, and is accepted. A missing
  // welcome is an error only for languages that the manifest lists itself.
  const BuildPlan two = Parse(plain);
  ASSERT_EQ(two.header.languages.size(), 2u);
  EXPECT_EQ(two.header.languages[0].catalog.code, "en");
  EXPECT_EQ(two.header.languages[0].welcome, u"Hi");
  EXPECT_TRUE(Parse("format = 1\n" + plain).header.languages.empty());
}

TEST_F(Manifest, LanguageMistakesNameTheirPlace) {
  const std::string t = "title = \"t\"\n";  // line 1
  WriteFile(dir_.path() / "bad.toml", "[language]\ncode = \"eo\"\nname = \"Esperanto\"\n[texts]\n");
  // A language without a welcome is reported at its code in the languages list, while a missing
  // licence is reported at the [license] header. In both tables a text for one listed language
  // requires one for the others. A text for a language outside the list is reported at its own
  // key, also when the list is the default of en and ru.
  const std::vector<PlaceCase> cases = {
      {t + "languages = [\"en\", \"de\"]\n[welcome]\nen = \"Hi\"\n", 2, 20, "no welcome text for \"de\""},
      {t + "languages = [\"en\", \"xx\"]\n[welcome]\nen = \"Hi\"\n", 2, 20, "no catalog for the language \"xx\""},
      {t + "languages = [\"en\", \"en\"]\n[welcome]\nen = \"Hi\"\n", 2, 20, "the language \"en\" is named twice"},
      {t + "languages = []\n", 2, 13, "is a list of language codes"},
      {t + "languages = [\"en\"]\n[welcome]\nen = \"Hi\"\nde = \"Hallo\"\n", 5, 1,
       "[welcome] has a text for \"de\", which is not among the package's languages (\"en\")"},
      {t + "languages = [\"en\", \"de\"]\n[welcome]\nen = \"Hi\"\nde = \"Hallo\"\n[license]\nen = \"lic.txt\"\n", 6, 1,
       "[license] gives no licence for \"de\""},
      {t + "[license]\nde = \"lic.txt\"\n", 3, 1, "which is not among the package's languages (\"en\", \"ru\")"},
      {t + "format = 1\nlanguages = [\"en\", \"de\"]\n[welcome]\nen = \"a\"\nde = \"b\"\n", 3, 13,
       "format 1 speaks Russian and English only"},
      {t + "format = 1\nlanguage_files = [\"bad.toml\"]\n", 3, 18, "language_files need format 2"},
      {t + "language_files = [\"bad.toml\"]\n", 2, 19, "bad.toml:4:1: error: missing text \"window_caption\""},
  };
  for (const auto& c : cases) ExpectOne(Diagnose([&] { return Parse(c.text); }), Severity::kError, c);
}

}  // namespace
}  // namespace instkit::builder
