/*
 * Carries out instkit's command line, from the arguments to an exit code. RunInstkit parses them
 * into Options and hands these to one function per command. list, verify and extract go through
 * LoadChecked, which gets the compressed bytes out of a setup or a bare file and checks them, so
 * that printing and extraction may rely on the package's indices. build and embed pass a setup
 * through SetupFromStub, SignSetup and WriteBytes in that order. Failures travel as exceptions up
 * to RunInstkit, which turns them into a message and a code.
 */
#include "builder/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "builder/json_report.h"
#include "builder/manifest/manifest.h"
#include "builder/manifest/names.h"
#include "builder/manifest/toml.h"
#include "builder/package_check.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"
#include "builder/self_path.h"
#include "builder/setup_writer.h"
#include "builder/signing.h"
#include "builder/stub_version.h"
#include "builder/winget.h"
#include "package/ico_file.h"
#include "package/format2.h"
#include "package/license_text.h"
#include "package/parallel_deflate.h"
#include "package/package_reader.h"
#include "package/package_validator.h"
#include "package/registry_items.h"
#include "package/value_kind.h"
#include "package/zlib_stream.h"
#include "records/places.h"
#include "records/tables.h"

namespace instkit::builder {
namespace fs = std::filesystem;
using package::PackageBody;
using package::PackageHeader;

namespace {

// A wrong command line; the message goes out with the usage.
class UsageError : public Failure {
 public:
  using Failure::Failure;
};

struct CommandHelp {
  std::string_view name, synopsis, description;
};

// This table also decides which commands exist, as ParseArgs refuses a name without a row.
// RunInstkit runs Extract for a name it has no branch for, so a new row needs its own branch
// there.
constexpr CommandHelp kCommands[] = {
    {"build",
     "instkit build MANIFEST -o SETUP.EXE [--stub STUB.EXE] [--uninstaller UNINSTALL.EXE] [--level 0-9]\n"
     "              [--package-only] [--werror] [--sign COMMAND]",
     "Reads the manifest, gathers its files and writes SETUP.EXE: a copy of the stub with the\n"
     "compressed package as its \"InstallData\" resource (and the manifest's icon as its own).\n"
     "Every mistake in the manifest is reported at once, as MANIFEST:LINE:COLUMN: error: ...;\n"
     "warnings read the same with \"warning:\" and do not stop the build. The setup (and the\n"
     "uninstaller) ask for administrator rights when the package writes machine-wide places;\n"
     "build says which execution level it chose and why (execution_level = \"admin\"|\"user\" forces it).\n"
     "  --stub STUB.EXE   the wizard to copy (default: the first setup.exe next to instkit,\n"
     "                    in ../share/instkit, in $INSTKIT_STUBS; see instkit --version)\n"
     "  --uninstaller UNINSTALL.EXE  the uninstaller an [uninstall] table puts into the\n"
     "                    package (default: the first uninstall.exe found as the stub is)\n"
     "  --level 0-9       compression level of the manifest's codec, zlib or LZMA (default 9)\n"
     "  --package-only    write the compressed package alone\n"
     "  --werror          treat warnings as errors: nothing is written when there is one\n"
     "  --sign COMMAND    sign the uninstaller an [uninstall] table packs, then the setup, with\n"
     "                    COMMAND, in which {file} is the executable to sign\n"
     "                    (signed in place), or {file} and {out} when the signer writes a new file;\n"
     "                    the paths are quoted; the command runs through the shell\n"
     "A signed stub loses its signature (it would not match the new contents); sign the setup.\n"},
    {"embed", "instkit embed PACKAGE -o SETUP.EXE [--stub STUB.EXE] [--sign COMMAND]",
     "Puts an already compressed package into a copy of the stub as it is, unchecked.\n"
     "  --sign COMMAND    sign the setup, as for build\n"},
    {"list", "instkit list SETUP.EXE|PACKAGE [--json]",
     "Checks the package and prints its format, header and body in readable UTF-8, indices\n"
     "resolved to names and paths; of format 2, which files share their bytes.\n"
     "  --json            print one JSON object instead: header, counts, sizes, SHA-256 of the file,\n"
     "                    and for a setup its signature, execution level and silent switches;\n"
     "                    errors are a JSON object too, with the same exit codes\n"},
    {"verify", "instkit verify SETUP.EXE|PACKAGE [--json]",
     "Checks every reference of the package, as the setup does at start-up: exit 0, or 1 with the\n"
     "first fault and its offset. Of format 2 every chunk is decompressed and checked too, and\n"
     "what this instkit does not know (a format version, a codec, a section) is named.\n"
     "  --json            report as list --json does\n"},
    {"extract", "instkit extract SETUP.EXE|PACKAGE -o DIR",
     "Checks the package and writes its files below DIR as it holds them (folders by their ids:\n"
     "app, programs, desktop). Names that would leave DIR are refused before anything is written.\n"},
    {"winget", "instkit winget SETUP.EXE --url URL -o DIR",
     "Writes the three files of a winget manifest (schema 1.6.0) for the setup into DIR:\n"
     "ID.yaml, ID.installer.yaml and ID.locale.en-US.yaml, ID being [publish] identifier or the\n"
     "[uninstall] id. They describe the setup as it is: its switches and exit codes, its scope,\n"
     "product code and Add/Remove Programs entry, its SHA-256, and its manifest's [publish] texts.\n"
     "  --url URL         where users download the setup from (http:// or https://)\n"},
};

const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string Usage() {
  std::string text = "usage:\n";
  for (const CommandHelp& c : kCommands) text += "  " + std::string(c.synopsis) + "\n";
  text +=
      "  instkit COMMAND --help\n"
      "  instkit --version\n"
      "PACKAGE is a compressed package (the bytes of the \"InstallData\" resource).\n"
      "The stubs (setup.exe, uninstall.exe) default to the first found next to instkit, in\n"
      "../share/instkit, then in $INSTKIT_STUBS; instkit --version names them and their versions.\n";
  return text;
}

// Filled by ParseArgs. An optional without a value means the option was not given, which the
// commands judge for themselves: build, embed and extract refuse a missing output, while a missing
// stub or uninstaller starts a search.
struct Options {
  std::string command;
  std::vector<std::string> inputs;
  std::optional<std::string> output, stub, uninstaller;
  int level = kDefaultLevel;
  bool packageOnly = false;
  bool warningsAreErrors = false;
  bool help = false;
  bool json = false;
  std::optional<std::string> sign;  // the sign command template
  std::optional<std::string> url;   // winget: where the setup is downloaded from
};

// Takes the command from the first argument and the rest in any order; an option given twice keeps
// its last value. Options bound to certain commands are refused here, while --stub, --level,
// --package-only and --werror are accepted with any command and simply not read by those that have
// no use for them.
Options ParseArgs(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  Options o;
  o.command = args[0];
  if (FindCommand(o.command) == nullptr) throw UsageError("unknown command " + o.command);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so the loop goes on after it. The value is taken whatever it
    // looks like, even with a leading dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    // Returns before the input count is checked, so "instkit build --help" works without a file
    // and inputs may be empty in the result.
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a == "-o" || a == "--output") {
      o.output = value();
    } else if (a == "--stub") {
      o.stub = value();
    } else if (a == "--uninstaller") {
      if (o.command != "build") throw UsageError("--uninstaller is an option of build");
      o.uninstaller = value();
    } else if (a == "--level") {
      const std::string v = value();
      // The length test comes first, so an empty value never reaches v[0] and "10" is refused
      // rather than read as 1.
      if (v.size() != 1 || v[0] < '0' || v[0] > '9') throw UsageError("--level takes a digit from 0 to 9");
      o.level = v[0] - '0';
    } else if (a == "--package-only") {
      o.packageOnly = true;
    } else if (a == "--werror") {
      o.warningsAreErrors = true;
    } else if (a == "--json") {
      if (o.command != "list" && o.command != "verify")
        throw UsageError("--json is an option of list and verify");
      o.json = true;
    } else if (a == "--sign") {
      if (o.command != "build" && o.command != "embed")
        throw UsageError("--sign is an option of build and embed");
      o.sign = value();
      if (o.sign->find("{file}") == std::string::npos)
        throw UsageError("the --sign command must name the file to sign as {file}");
    } else if (a == "--url") {
      if (o.command != "winget") throw UsageError("--url is an option of winget");
      o.url = value();
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.inputs.size() != 1) throw UsageError(o.command + " takes exactly one input file");
  if (o.sign && o.packageOnly)
    throw UsageError("--sign signs a setup; a package alone cannot carry a signature");
  return o;
}

// Writes through a temporary file beside the target, so a failed run never leaves a
// half-written setup behind under the real name.
void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary name is the target's with ".partial" added, setup.exe.partial for setup.exe, so
  // both lie in one folder and the rename need not cross file systems.
  fs::path temp = path;
  temp += ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a disk that fills up at the end still shows in the test
    // below. The stream is closed before the remove and the rename, which Windows may refuse for
    // an open file.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw Failure("cannot write " + PathToUtf8(path));
    }
  }
  std::error_code ec;
  // Its error is ignored, as a target that does not exist yet is a normal case; the result of the
  // rename decides.
  fs::remove(path, ec);
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw Failure("cannot write " + PathToUtf8(path));
  }
}

// A stub named with --stub is returned as given and left for ReadStub to check; otherwise FindStub
// searches the stub folders, and the message lists them when it finds nothing.
fs::path StubPath(const Options& o, const StubFolders& stubFolders) {
  if (o.stub) return PathFromUtf8(*o.stub);
  if (std::optional<fs::path> found = FindStub(stubFolders, "setup.exe")) return *found;
  throw Failure("stub not found: no setup.exe in " + FolderList(stubFolders) + " (name one with --stub)");
}

// The stub's bytes, of this builder's version.
std::vector<std::uint8_t> ReadStub(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    throw Failure("stub not found: " + PathToUtf8(path) + " (name one with --stub)");
  }
  std::vector<std::uint8_t> stub = ReadFileBytes(path);
  CheckStubVersion(stub, path, INSTKIT_VERSION);
  return stub;
}

// The setup made from the stub at stubPath; a stub the resource writer refuses is
// named in the message.
std::vector<std::uint8_t> SetupFromStub(const fs::path& stubPath, std::span<const std::uint8_t> compressed,
                                        std::span<const std::uint8_t> icon, const SetupProduct* product,
                                        std::ostream& err) {
  std::vector<std::uint8_t> stub = ReadStub(stubPath);
  try {
    if (IsSigned(stub)) {
      // Even a setup that comes out unchanged loses it: its signature is not the
      // publisher's word on this build.
      stub = DropSignature(stub);
      err << "instkit: stub " << PathToUtf8(stubPath)
          << " is signed: its signature is dropped, as it would not match the setup (sign the setup with "
             "--sign)\n";
    }
    return MakeSetup(stub, compressed, icon, product);
  } catch (const PeError& e) {
    throw Failure("stub " + PathToUtf8(stubPath) + ": " + e.what());
  }
}

std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// A zlib stream's two-byte header: deflate, a window of at most 32 KiB, and a check
// that makes the pair a multiple of 31.
bool LooksLikeZlib(std::span<const std::uint8_t> b) {
  // The bytes 78 9C pass: the low half of 0x78 is 8, the high half 7, and 0x789C is 30876, which
  // is 31 times 996. Passing means likely, not certain; the real check comes when the package is
  // read.
  return b.size() >= 2 && (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && ((b[0] << 8) | b[1]) % 31 == 0;
}

// A manifest is given where a setup belongs more often than any other file.
bool LooksLikeManifest(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The extension .toml settles it, whatever the content. Otherwise the whole file is parsed and
  // must have a "title" key; a file that does not parse is no manifest, so the exceptions become
  // false here and do not hide LoadCompressed's own message.
  std::string extension = PathToUtf8(path.extension());
  // tolower is undefined for negative values, which a plain char holds for bytes above 0x7F where
  // it is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".toml") return true;
  try {
    return toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .contains("title");
  } catch (const toml::parse_error&) {
    return false;
  } catch (const TomlAssertion&) {
    return false;
  }
}

// The compressed package held by a setup executable or a bare package file.
// fileBytes receives the whole file.
std::vector<std::uint8_t> LoadCompressed(const fs::path& path, std::vector<std::uint8_t>& fileBytes) {
  // Tells the kinds of file apart by content: an executable is searched for its InstallData
  // resource, a zlib or format 2 start is taken as a bare package. The bytes returned are still
  // compressed and unchecked; LoadChecked does the check.
  fileBytes = ReadFileBytes(path);
  const std::vector<std::uint8_t>& bytes = fileBytes;
  const std::string name = PathToUtf8(path);
  if (!LooksLikeExecutable(bytes)) {
    if (LooksLikeZlib(bytes) || package::FormatOf(bytes) == package::PackageFormat::Two) return bytes;
    // Reached when the file is already refused; it just picks the more helpful message, so a sound
    // package is not parsed as a manifest first.
    if (LooksLikeManifest(path, bytes))
      throw Failure(name + ": this is a manifest: build it with instkit build");
    throw Failure(
        name + ": neither a setup nor a package (a setup is a Windows executable, a package a zlib stream or "
               "format 2)");
  }
  std::optional<std::vector<std::uint8_t>> found;
  try {
    found = FindInstallData(bytes);
  } catch (const PeError& e) {
    throw Failure(name + ": not a setup: " + e.what());
  }
  if (!found) throw Failure(name + " holds no \"InstallData\" resource");
  // Without the move the vector would be copied, as it belongs to the optional and is not itself
  // the local being returned.
  return std::move(*found);
}

// Names for the indices of a sound package.
class Names {
 public:
  // Keeps a reference, so the body must outlive the Names object.
  explicit Names(const PackageBody& body) : body_(body) {}

  // One number space covers both kinds of folder: indices below kFixedFolderCount are the fixed
  // ones, the rest count on into body_.folders. A package folder with a place takes that place's
  // id; others are written after their parent's path, so "img" in "docs" in app gives
  // app\docs\img. The recursion ends at a fixed folder or a place and therefore needs parents
  // without a cycle.
  std::string Folder(std::uint16_t index) const {
    if (index < kFixedFolderCount) return std::string(kFixedFolderIds[index]);
    const auto& f = body_.folders.at(index - kFixedFolderCount);
    if (f.place != 0) return std::string(InfoOf(*PlaceOf(f.place)).id);
    return Folder(f.parent) + "\\" + Utf8(Trimmed(f.name));
  }
  std::string Key(std::uint16_t index) const { return Utf8(KeyPathText(KeyPlaceOf(index, body_.keys))); }
  // File numbers start at 0 with no fixed entries before them, unlike folder indices.
  std::string File(std::uint16_t number) const {
    const auto& f = body_.files.at(number);
    return Folder(f.folder) + "\\" + Utf8(f.name);
  }
  // The reader gives folder names with a trailing "\".
  static std::u16string Trimmed(std::u16string name) {
    while (!name.empty() && name.back() == u'\\') name.pop_back();
    return name;
  }

 private:
  const PackageBody& body_;
};

// "normal", "minimized" or "maximized": a shortcut's window state as the manifest names it.
std::string ShowName(std::uint8_t show) {
  switch (static_cast<package::ShowCommand>(show)) {
    case package::ShowCommand::Minimized:
      return "minimized";
    case package::ShowCommand::Maximized:
      return "maximized";
    case package::ShowCommand::Normal:
      break;
  }
  return "normal";
}

std::string Quoted(const std::u16string& s) {
  std::string quoted(1, '"');
  quoted += Utf8(s);
  quoted += '"';
  return quoted;
}

std::string LicenseEncoding(const std::vector<std::uint8_t>& b) {
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF-16LE with BOM";
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF-16BE with BOM";
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return "UTF-8 with BOM";
  return "no byte-order mark: the system's ANSI code page (shown as Windows-1251)";
}

void PrintLicense(std::ostream& out, const char* lang, const std::vector<std::uint8_t>& block) {
  out << "License [" << lang << "]: ";
  if (block.empty()) {
    out << "none\n";
    return;
  }
  out << block.size() << " bytes, " << LicenseEncoding(block) << "\n";
  std::string text = Utf8(package::DecodeLicense(block));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Lines are cut at the line feed, so text with CRLF ends leaves a carriage return that is
    // taken off before printing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << "  | " << line << "\n";
  }
}

void PrintIcon(std::ostream& out, const std::vector<std::uint8_t>& icon) {
  out << "Icon: ";
  if (icon.empty()) {
    out << "none\n";
    return;
  }
  const package::IcoFile file = package::ParseIco(icon);
  out << icon.size() << " bytes, " << file.count << " image" << (file.count == 1 ? "" : "s");
  for (std::size_t i = 0; i < file.entries.size(); ++i) {
    // The first entry opens the bracket and the last closes it: two images give "2 images (16x16,
    // 32x32)". With no entries neither is printed.
    out << (i ? ", " : " (") << file.entries[i].Width() << "x" << file.entries[i].Height()
        << (i + 1 == file.count ? ")" : "");
  }
  out << "\n";
}

// What a value writes: its kind's manifest name, its payload, and where the data
// comes from when the wizard supplies it.
std::string ValueText(const package::PackageValue& v) {
  const package::ValueKindInfo* info = package::FindValueKind(v.kind);
  // A kind the table does not have is shown and not treated as an error, as list describes what
  // the package holds.
  if (info == nullptr) return "kind " + std::to_string(v.kind) + " (nothing is written)";
  std::string text(info->manifestName);
  if (info->payload == package::ValuePayload::Text) text += " " + Quoted(v.textData);
  if (info->payload == package::ValuePayload::Number) text += " " + std::to_string(v.numberData);
  if (info->payload == package::ValuePayload::TextPair)
    return text + " " + Quoted(v.textData) + " " + Quoted(v.textAfter) + " (around the installation folder)";
  // The payload is already in the text; this adds, for kinds whose data is known at installation
  // time, where it comes from. A text pair has returned above, since its two texts stand around
  // the folder.
  switch (info->kind) {
    case package::ValueKind::vkUserName:
      return text + " (the full name typed in the wizard)";
    case package::ValueKind::vkOrganization:
      return text + " (typed in the wizard)";
    case package::ValueKind::vkInstallDay:
      return text + " (the day number of the installation)";
    case package::ValueKind::vkInstallFolder:
      return text + " (the installation folder)";
    case package::ValueKind::vkInstallSubPath:
      return text + " (after the installation folder)";
    default:
      return text;
  }
}

// The line that says which format and how the package is stored.
void PrintFormat(std::ostream& out, const package::PackageCheck& c, const package::Package2* p,
                 std::size_t compressedSize) {
  // p is null for format 1, where the sizes come from the check itself; for format 2 they come
  // from the package's head.
  if (p == nullptr) {
    out << "Package: " << c.packageSize << " bytes (" << compressedSize << " compressed), body at offset "
        << c.bodyOffset << ", format 1 (zlib)\n";
    return;
  }
  const package::Package2Head& head = p->head;
  std::uint64_t sharedBytes = 0;
  std::size_t shared = 0;
  // A file shares when its object was first stored for another file; files without an object are
  // passed over. Three files with one object of 100 bytes, first stored for file 0, count as 2
  // shared files and 200 shared bytes.
  for (std::size_t j = 0; j < p->tables.fileObject.size(); ++j) {
    const std::uint32_t o = p->tables.fileObject[j];
    if (o == package::kNoObject || p->tables.objects[o].firstFile == j) continue;
    ++shared;
    sharedBytes += p->tables.objects[o].size;
  }
  out << "Package: format 2 (" << package::CodecName(head.codec) << "), " << compressedSize
      << " bytes: head " << head.headSize << ", header block " << head.header.size << " (" << head.header.storedSize
      << " compressed), tables " << head.tables.size << " (" << head.tables.storedSize << " compressed), data "
      << head.dataSize << " in " << head.chunks.size() << " chunk" << (head.chunks.size() == 1 ? "" : "s")
      << " of " << head.chunkSize << "\n";
  out << "Shared: " << shared << " file" << (shared == 1 ? "" : "s") << " stored as the bytes of an earlier one ("
      << sharedBytes << " bytes stored once)\n";
}

// Format 2's registry items, each kind when the package has any.
void PrintRegistryItems(std::ostream& out, const PackageBody& b, const Names& names) {
  // Each heading appears if its list has entries, so a package with no such items adds no lines to
  // the listing.
  const package::RegistryItems& items = b.items;
  const auto text = [](const std::u16string& t) {
    // "{N}" names a folder; shown as the package stores it.
    return Quoted(t);
  };
  if (!items.values.empty()) out << "Typed values: " << items.values.size() << "\n";
  for (const package::TypedValue& v : items.values) {
    const package::TypedKindInfo* info = package::FindTypedKind(v.kind);
    out << "  " << names.Key(v.key) << " : " << (v.name.empty() ? std::string("(default)") : Quoted(v.name)) << " = "
        << platform::RegistryTypeName(info->registryType) << " ";
    switch (info->kind) {
      case package::TypedKind::ExpandText:
        out << text(v.text);
        break;
      case package::TypedKind::MultiText:
        for (std::size_t k = 0; k < v.texts.size(); ++k) out << (k == 0 ? "" : ", ") << text(v.texts[k]);
        break;
      case package::TypedKind::Dword:
      case package::TypedKind::Qword:
        out << v.number;
        break;
      case package::TypedKind::Binary: {
        static const char kHex[] = "0123456789abcdef";
        for (const std::uint8_t byte : v.data) out << kHex[byte >> 4] << kHex[byte & 15];
        out << " (" << v.data.size() << " bytes)";
        break;
      }
    }
    out << "\n";
  }
  if (!items.paths.empty()) out << "Path entries: " << items.paths.size() << "\n";
  for (const package::PathEntry& e : items.paths)
    out << "  " << names.Folder(e.folder) << (e.prepend ? "  (prepended)" : "  (appended)") << "\n";
  if (!items.fileTypes.empty()) out << "File types: " << items.fileTypes.size() << "\n";
  for (const package::FileType& t : items.fileTypes) {
    out << "  " << Utf8(t.extension) << " -> " << Utf8(t.progId) << " " << Quoted(t.description) << ", opened by #"
        << t.open << " " << names.File(t.open) << " " << Utf8(t.arguments);
    if (t.icon != package::kNoFileNumber) out << ", icon #" << t.icon << " " << names.File(t.icon);
    out << "\n";
  }
  if (!items.urlProtocols.empty()) out << "URL protocols: " << items.urlProtocols.size() << "\n";
  for (const package::UrlProtocol& u : items.urlProtocols) {
    out << "  " << Utf8(u.scheme) << ": " << Quoted(u.description) << ", opened by #" << u.open << " "
        << names.File(u.open) << " " << Utf8(u.arguments) << "\n";
  }
}

// Prints in the order header, folders, files, keys, values, shortcuts, log folder, registry items,
// finish. Names turns the indices into paths, so c must have passed the check. p is null for
// format 1; for format 2 it tells which files share bytes.
void PrintPackage(std::ostream& out, const package::PackageCheck& c, const package::Package2* p,
                  std::size_t compressedSize) {
  const PackageHeader& h = c.header;
  const PackageBody& b = c.body;
  const Names names(b);
  PrintFormat(out, c, p, compressedSize);
  out << "Title: " << Quoted(h.title) << "\n";
  PrintIcon(out, h.icon);
  // A package without its own languages has two fixed slots, 0 for Russian and 1 for English; one
  // with catalogs carries a welcome and a license per language instead.
  if (h.languages.empty()) {
    out << "Languages: ru en (built into the setup)\n";
    out << "Welcome [ru]: " << Quoted(h.welcome[0]) << "\n";
    PrintLicense(out, "ru", h.license[0]);
    out << "Welcome [en]: " << Quoted(h.welcome[1]) << "\n";
    PrintLicense(out, "en", h.license[1]);
  } else {
    out << "Languages:";
    for (const package::PackageLanguage& l : h.languages) out << " " << l.catalog.code;
    out << " (catalogs in the package; the first is the fallback)\n";
    for (const package::PackageLanguage& l : h.languages) {
      out << "  " << l.catalog.code << ": " << Quoted(l.catalog.nativeName)
          << (l.catalog.rightToLeft ? ", right to left" : "") << "\n";
    }
    for (const package::PackageLanguage& l : h.languages) {
      out << "Welcome [" << l.catalog.code << "]: " << Quoted(l.welcome) << "\n";
      PrintLicense(out, l.catalog.code.c_str(), l.license);
    }
  }
  out << "ShowUserData: " << int{h.showUserData} << (h.showUserData ? " (asked)" : " (not asked)") << "\n";
  out << "DefaultFolder: " << Quoted(h.defaultFolder) << "\n";
  // Whole kilobytes, rounded down: 1535 bytes print as 1 Kb.
  out << "TotalSize: " << h.totalSize << " bytes (" << h.totalSize / 1024 << " Kb)\n";

  out << "\nFolders: " << b.folders.size() << "\n";
  for (std::size_t k = 0; k < b.folders.size(); ++k) {
    // The shifted index is the one the package's entries use and Names::Folder expects; k itself
    // could name one of the fixed folders.
    const auto index = static_cast<std::uint16_t>(k + kFixedFolderCount);
    out << "  [" << index << "] " << names.Folder(index) << "  (parent " << b.folders[k].parent << ")\n";
  }
  out << "Files: " << b.files.size() << "\n";
  for (std::size_t j = 0; j < b.files.size(); ++j) {
    out << "  #" << j << " " << names.File(static_cast<std::uint16_t>(j)) << "  "
        << package::DataBytes(b.files[j]) << " bytes";
    if (p != nullptr) {
      const std::uint32_t o = p->tables.fileObject[j];
      // kNoObject is tested first because it must not index the object table. A firstFile other
      // than j means the bytes were stored for that file and this one refers to them.
      if (o != package::kNoObject && p->tables.objects[o].firstFile != j) {
        out << " (the bytes of #" << p->tables.objects[o].firstFile << ")";
      }
    }
    out << "\n";
  }
  out << "Keys: " << b.keys.size() << "\n";
  for (std::size_t k = 0; k < b.keys.size(); ++k) {
    // Keys follow the same scheme: the first kRootKeyCount indices are the roots, and the
    // package's own keys come after them.
    const auto index = static_cast<std::uint16_t>(k + kRootKeyCount);
    out << "  [" << index << "] " << names.Key(index) << (b.keys[k].removeOnUndo ? "  (removed on undo)" : "")
        << "\n";
  }
  out << "Values: " << b.values.size() << "\n";
  for (const auto& v : b.values) {
    out << "  " << names.Key(v.key) << " : " << (v.name.empty() ? std::string("(default)") : Quoted(v.name))
        << " = " << ValueText(v) << "\n";
  }
  out << "Shortcuts: " << b.shortcuts.size() << "\n";
  for (const auto& s : b.shortcuts) {
    // A shortcut has a Russian and an English variant with their own name and target, but one set
    // of details, printed once below them.
    for (int slot = 0; slot < 2; ++slot) {
      const auto& v = s.variant[slot];
      out << "  [" << (slot == 0 ? "ru" : "en") << "] " << names.Folder(s.folder) << "\\" << Utf8(v.name)
          << ".lnk -> "
          << (v.targetIsFile ? "file #" + std::to_string(v.target) + " " + names.File(v.target)
                             : "folder " + names.Folder(v.target))
          << "\n";
    }
    const package::ShortcutDetails& d = s.details;
    if (d.IsPlain()) continue;
    out << "      ";
    std::string sep;
    const auto part = [&](const std::string& text) {
      out << sep << text;
      sep = ", ";
    };
    if (!d.arguments.empty()) part("arguments " + Quoted(d.arguments));
    if (d.workingFolder != package::kNoFolder) part("working folder " + names.Folder(d.workingFolder));
    if (d.icon != package::kNoFile) {
      part("icon file #" + std::to_string(d.icon) + " " + names.File(static_cast<std::uint16_t>(d.icon)) +
           "," + std::to_string(d.iconIndex));
    }
    if (!d.description.empty()) part("description " + Quoted(d.description));
    if (d.show != static_cast<std::uint8_t>(package::ShowCommand::Normal)) part("show " + ShowName(d.show));
    if (!d.appId.empty()) part("app id " + Quoted(d.appId));
    out << "\n";
  }
  out << "LogFolder: " << (b.logFolder ? names.Folder(*b.logFolder) : std::string("none (no uninstall log)"))
      << "\n";
  PrintRegistryItems(out, b, names);
  if (b.finish) {
    const package::FinishRun& f = *b.finish;
    out << "Finish: start file #" << f.file << " " << names.File(static_cast<std::uint16_t>(f.file));
    if (!f.arguments.empty()) out << " " << Quoted(f.arguments);
    out << (f.checked ? " (box checked)" : " (box unchecked)") << "\n";
    for (const package::FinishText& t : f.texts)
      out << "  [" << Utf8(t.language) << "] " << Quoted(t.text) << "\n";
  }
}

std::string FaultText(const package::PackageFault& f) {
  return "fault at offset " + std::to_string(f.offset) + ": " + f.message;
}

// The package named first on the command line, loaded and checked.
struct CheckedInput {
  std::vector<std::uint8_t> fileBytes;  // the setup or package file as read
  // For a bare package the same bytes as fileBytes, for a setup the content of its InstallData
  // resource.
  std::vector<std::uint8_t> compressed;
  package::PackageCheck check;  // the header and body of either format; the sizes of format 1
  std::optional<package::Package2> package2;  // format 2: its head and where each file's bytes lie
};

// nullopt for a package that does not pass the check, after reporting
// "INPUT: fault at offset N: ..." on err (with --json, as a JSON object on out); a
// file that cannot be read throws Failure.
std::optional<CheckedInput> LoadChecked(const Options& o, std::ostream& out, std::ostream& err) {
  // Loads and checks in one step for list, verify and extract. A fault is a result here, not an
  // exception: it is reported with its offset and the caller returns 1.
  CheckedInput input;
  input.compressed = LoadCompressed(PathFromUtf8(o.inputs[0]), input.fileBytes);
  // package2 gets a value for format 2 alone, and from here on its presence is what tells the two
  // formats apart.
  input.check = CheckAnyPackage(input.compressed, &input.package2);
  if (input.check.fault) {
    if (o.json) {
      out << ErrorJson(o.inputs[0], input.check.fault->message, input.check.fault->offset) << "\n";
    } else {
      err << o.inputs[0] << ": " << FaultText(*input.check.fault) << "\n";
    }
    return std::nullopt;
  }
  return input;
}

void PrintJson(const Options& o, std::ostream& out, const CheckedInput& input) {
  out << PackageJson(PackageReportInput{o.inputs[0], input.fileBytes, input.compressed.size(), &input.check,
                                        input.package2 ? &*input.package2 : nullptr})
      << "\n";
}

// The setup signed with the --sign command; it must still hold the package it was
// given, or the signer damaged it.
std::vector<std::uint8_t> SignSetup(const Options& o, std::vector<std::uint8_t> setup,
                                    std::span<const std::uint8_t> compressed, std::ostream& out) {
  if (!o.sign) return setup;
  // The signer is an outside command, so its result is read back and compared: the package must
  // still be there, byte for byte.
  std::vector<std::uint8_t> signedSetup = SignExecutable(*o.sign, setup, "setup.exe");
  std::optional<std::vector<std::uint8_t>> data;
  try {
    data = FindInstallData(signedSetup);
  } catch (const PeError& e) {
    throw Failure(std::string("the signed setup cannot be read: ") + e.what());
  }
  // equal with four iterators fails on different lengths too, so a package cut short or with bytes
  // added after it is caught.
  if (!data || !std::equal(data->begin(), data->end(), compressed.begin(), compressed.end()))
    throw Failure("the signed setup no longer holds the package");
  out << "signed setup.exe with the --sign command\n";
  return signedSetup;
}

// Prepares everything before it writes the output, so a failure on the way leaves an existing file
// as it was. The steps are load, compress, check, insert into the stub, sign and write, then the
// summary line; --package-only goes from the check straight to the write.
int Build(const Options& o, std::ostream& out, std::ostream& err, const StubFolders& stubFolders) {
  if (!o.output) throw UsageError("build needs -o OUTPUT");
  const fs::path manifest = PathFromUtf8(o.inputs[0]);
  // The uninstaller is looked for as the stub is (none found: [uninstall] says so).
  const fs::path uninstaller =
      o.uninstaller ? PathFromUtf8(*o.uninstaller) : FindStub(stubFolders, "uninstall.exe").value_or(fs::path());
  ManifestOptions options{o.warningsAreErrors, uninstaller};
  bool uninstallerSigned = false;
  // Handed to LoadManifest with the options; it is given the uninstaller's bytes and returns those
  // to pack. It refers to locals of Build, so it must not be kept beyond this call. The version is
  // checked even when nothing is signed.
  options.finishUninstaller = [&](std::vector<std::uint8_t> program) {
    CheckStubVersion(program, uninstaller, INSTKIT_VERSION);
    if (!o.sign || o.packageOnly) return program;
    // The uninstaller is signed before it goes into the package, so that the installed
    // copy carries the publisher's signature too.
    uninstallerSigned = true;
    return SignExecutable(*o.sign, program, "uninstall.exe");
  };
  const BuildPlan plan = LoadManifest(manifest, options);
  for (const Diagnostic& warning : plan.warnings)
    err << FormatDiagnostic(PathToUtf8(manifest), warning) << "\n";
  // Printed after LoadManifest has returned, so a manifest that fails leaves no line about a
  // signed uninstaller.
  if (uninstallerSigned) out << "signed uninstall.exe with the --sign command\n";
  const std::vector<std::uint8_t> compressed = CompressPackage(plan, o.level);
  // The builder's own output must pass the check the stub makes at start-up.
  std::optional<package::Package2> package2;
  const package::PackageCheck check = CheckAnyPackage(compressed, &package2);
  if (check.fault)
    throw Failure("the package written does not pass verification: " + FaultText(*check.fault));
  const fs::path output = PathFromUtf8(*o.output);
  if (o.packageOnly) {
    WriteBytes(output, compressed);
  } else {
    out << "execution level: " << LevelName(plan.executionLevel.level) << " (" << plan.executionLevel.reason
        << ")\n";
    // Holds a pointer into plan.publish, or null when the manifest gives none, so plan must live
    // until SetupFromStub is done.
    const SetupProduct product{plan.product, plan.executionLevel.level,
                               package::SetupOptions{plan.protectInstallFolder, plan.allowDowngrade, plan.languageDialog},
                               plan.publish ? &*plan.publish : nullptr};
    // Read from the inside out: find the stub, put the package into it, sign the result, write it.
    // Signing comes after the package goes in, as a later change to the contents would break the
    // signature.
    WriteBytes(
        output,
        SignSetup(o, SetupFromStub(StubPath(o, stubFolders), compressed, plan.header.icon, &product, err),
                  compressed, out));
  }
  out << PathToUtf8(output) << ": " << plan.body.folders.size() << " folders, " << plan.body.files.size()
      << " files (" << plan.header.totalSize << " bytes), " << plan.body.keys.size() << " keys, "
      << plan.body.values.size() << " values, " << plan.body.shortcuts.size() << " shortcuts; ";
  if (package2) {
    // Each object is stored for one file, so the files with data less the objects gives the files
    // that share: 10 files, one of them without an object, and 7 objects give 9 - 7 = 2.
    std::size_t withData = 0;
    for (const std::uint32_t object : package2->tables.fileObject) withData += object != package::kNoObject;
    out << "package format 2 (" << package::CodecName(package2->head.codec) << "), data " << package2->head.dataSize
        << " bytes, " << withData - package2->tables.objects.size()
        << " of its files stored as the bytes of an earlier one, compressed " << compressed.size() << "\n";
  } else {
    out << "package " << check.packageSize << " bytes, compressed " << compressed.size() << "\n";
  }
  return 0;
}

int Embed(const Options& o, std::ostream& out, std::ostream& err, const StubFolders& stubFolders) {
  if (!o.output) throw UsageError("embed needs -o OUTPUT");
  // Read straight from the file and not through LoadCompressed: the bytes go in whatever they are.
  const std::vector<std::uint8_t> compressed = ReadFileBytes(PathFromUtf8(o.inputs[0]));
  const fs::path output = PathFromUtf8(*o.output);
  // No icon and no product data are passed, as a bare package comes without the manifest that
  // build takes them from.
  WriteBytes(output, SignSetup(o, SetupFromStub(StubPath(o, stubFolders), compressed, {}, nullptr, err),
                               compressed, out));
  out << PathToUtf8(output) << ": embedded " << compressed.size() << " bytes as InstallData\n";
  return 0;
}

int List(const Options& o, std::ostream& out, std::ostream& err) {
  const auto input = LoadChecked(o, out, err);
  // LoadChecked has already reported the fault when it returns nothing, so only the exit code is
  // left to give.
  if (!input) return 1;
  if (o.json) {
    PrintJson(o, out, *input);
    return 0;
  }
  PrintPackage(out, input->check, input->package2 ? &*input->package2 : nullptr, input->compressed.size());
  return 0;
}

int Verify(const Options& o, std::ostream& out, std::ostream& err) {
  const auto input = LoadChecked(o, out, err);
  if (!input) return 1;
  if (o.json) {
    PrintJson(o, out, *input);
    return 0;
  }
  if (const auto& p = input->package2) {
    std::string languages;
    for (const package::PackageLanguage& l : input->check.header.languages) languages += " " + l.catalog.code;
    out << o.inputs[0] << ": OK (format 2, " << package::CodecName(p->head.codec) << ", " << p->head.dataSize
        << " bytes of data in " << p->head.chunks.size() << " chunks, " << input->check.body.files.size()
        << " files, languages" << (languages.empty() ? " ru en" : languages) << ")\n";
    return 0;
  }
  out << o.inputs[0] << ": OK (" << input->check.packageSize << " bytes, " << input->check.body.files.size()
      << " files)\n";
  return 0;
}

// Works in two passes: first all folder and file names are checked, then the files are written in
// the package's order. Format 1 is one stream, so ReadPackageHeader must run before
// ReadPackageBody to bring it to the body, which then calls extract for the files. Format 2 has a
// table of objects, and the loop here calls extract itself. A failure while writing stops the run
// and leaves the files already written.
int Extract(const Options& o, std::ostream& out, std::ostream& err) {
  if (!o.output) throw UsageError("extract needs -o DIR");
  const auto input = LoadChecked(o, out, err);
  if (!input) return 1;
  // Names come from a package that may have been made by another tool: nothing may
  // land outside DIR, so every name is checked before the first file is written.
  const PackageBody& body = input->check.body;
  for (const auto& f : body.folders) {
    const Result<> checked = CheckPackageName(Names::Trimmed(f.name), NameRule::kPath);
    if (!checked)
      throw Failure("folder name " + Quoted(f.name) + " " + checked.problem().text + "; nothing extracted");
  }
  for (const auto& f : body.files) {
    const Result<> checked = CheckPackageName(f.name, NameRule::kPath);
    if (!checked)
      throw Failure("file name " + Quoted(f.name) + " " + checked.problem().text + "; nothing extracted");
  }
  const fs::path dir = PathFromUtf8(*o.output);
  const Names names(body);
  // Cuts the package's path at each "\" and appends the pieces one by one, so the folders come out
  // right on systems with another separator too: app\docs\a.txt becomes DIR, app, docs, a.txt.
  auto target = [&](const package::PackageFile& f) {
    fs::path p = dir;
    std::string relative = names.Folder(f.folder) + "\\" + Utf8(f.name);
    std::size_t start = 0;
    // i runs up to and including the size, since the last piece ends with the text and not with a
    // "\".
    for (std::size_t i = 0; i <= relative.size(); ++i) {
      if (i == relative.size() || relative[i] == '\\') {
        p /= PathFromUtf8(std::string_view(relative).substr(start, i - start));
        start = i + 1;
      }
    }
    return p;
  };

  std::vector<std::uint8_t> buffer(1 << 16);
  // Called by ReadPackageBody for format 1 and by the loop below for format 2; both pass a stream
  // that ends with the file's bytes.
  const auto extract = [&](std::size_t number, const package::PackageFile& f, InputStream& data) {
    const fs::path path = target(f);
    // Names that Windows holds may still be more than this file system takes (a level
    // of over 255 bytes in UTF-8, a character it refuses): say which entry and why.
    auto fail = [&](const std::string& reason) -> void {
      throw Failure("cannot extract file #" + std::to_string(number) + " " +
                    Quoted(Utf8ToUtf16(names.File(static_cast<std::uint16_t>(number)))) + " to " +
                    PathToUtf8(path) + ": " + reason);
    };
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) fail(ec.message());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // An ofstream keeps no cause of its own, so errno is read at once, before another call can
    // change it.
    if (!file) fail(std::error_code(errno, std::generic_category()).message());
    for (std::size_t n; (n = data.ReadSome(buffer.data(), buffer.size())) > 0;) {
      file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
    }
    file.close();
    // The test follows close, which flushes, and so covers each write of the loop as well.
    if (!file) fail("the file could not be written");
  };
  if (const auto& p = input->package2) {
    // The objects lie in the data in the order of their first files: one reader goes
    // through the data once, and a file that shares an earlier one's bytes reads them
    // again from that file's object.
    package::DataReader data(p->head, input->compressed);
    for (std::size_t j = 0; j < body.files.size(); ++j) {
      const std::uint32_t o = p->tables.fileObject[j];
      // An empty stream makes extract create the file with no bytes in it.
      MemoryReader none({});
      if (o == package::kNoObject) {
        extract(j, body.files[j], none);
      } else if (p->tables.objects[o].firstFile == j) {
        package::BoundedReader bytes(data, p->tables.objects[o].size);
        extract(j, body.files[j], bytes);
        // Brings data to the end of this object in case extract left some of it, since the next
        // object is read from where this one stops.
        Skip(bytes, bytes.Left());
      } else {
        package::DataReader again(p->head, input->compressed, p->tables.objects[o].offset);
        package::BoundedReader bytes(again, p->tables.objects[o].size);
        // A reader of its own starts at the object's offset, so the position of data is left alone
        // and the loop can go on from there.
        extract(j, body.files[j], bytes);
      }
    }
  } else {
    package::InflateStream in(input->compressed);
    package::ReadPackageHeader(in);
    package::ReadPackageBody(in, extract);
  }
  out << PathToUtf8(dir) << ": " << body.files.size() << " files extracted\n";
  return 0;
}

}  // namespace

// Returns 0 for success, 1 for a failed command or a package with a fault, 2 for a wrong command
// line. Exceptions derived from std::exception end here as messages, so the caller gets a code.
int RunInstkit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const StubFolders& stubFolders) {
  // With --json every answer, errors and usage mistakes included, is one JSON object
  // on out, so a program reading it never has to parse free text.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  std::string input;  // the file the command works on, once known
  try {
    // Version and help are answered before ParseArgs, which would refuse them as unknown commands.
    if (!args.empty() && (args[0] == "--version" || args[0] == "version")) {
      return PrintVersions(out, stubFolders, INSTKIT_VERSION);
    }
    if (!args.empty() && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
      // "help build" explains one command, while "help" alone leaves command null and prints the
      // general usage. A name without a row is a usage mistake.
      const CommandHelp* command = args.size() > 1 ? FindCommand(args[1]) : nullptr;
      if (args.size() > 1 && command == nullptr) throw UsageError("unknown command " + args[1]);
      out << (command ? "usage: " + std::string(command->synopsis) + "\n" + std::string(command->description)
                      : Usage());
      return 0;
    }
    const Options o = ParseArgs(args);
    // Set after parsing, so the JSON for a mistake found by ParseArgs has an empty input. inputs
    // may itself be empty when --help ended the parsing.
    if (!o.inputs.empty()) input = o.inputs[0];
    if (o.help) {
      const CommandHelp& command = *FindCommand(o.command);
      out << "usage: " << command.synopsis << "\n" << command.description;
      return 0;
    }
    if (o.command == "build") return Build(o, out, err, stubFolders);
    if (o.command == "embed") return Embed(o, out, err, stubFolders);
    if (o.command == "winget") {
      if (!o.url || !o.output) throw UsageError("winget needs --url URL and -o DIR");
      return Winget(WingetRequest{o.inputs[0], o.url, o.output}, out);
    }
    if (o.command == "list") return List(o, out, err);
    if (o.command == "verify") return Verify(o, out, err);
    // extract is the one command left, as ParseArgs lets no other name through.
    return Extract(o, out, err);
  } catch (const UsageError& e) {
    if (json) {
      out << ErrorJson(input, e.what()) << "\n";
    } else {
      err << "instkit: " << e.what() << "\n" << Usage();
    }
    // 2 sets a wrong command line apart from 1. UsageError must be caught before std::exception,
    // since handlers are tried in order.
    return 2;
  } catch (const ManifestError& e) {
    // No "instkit: " goes in front, so the lines can begin with the manifest's name and position.
    // There is no JSON form either, as --json is refused for build, the command that loads
    // manifests.
    err << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    if (json) {
      out << ErrorJson(input, e.what()) << "\n";
    } else {
      err << "instkit: " << e.what() << "\n";
    }
    return 1;
  }
}

}  // namespace instkit::builder
