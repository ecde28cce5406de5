/*
 * Turns one finished setup into the three YAML files of a winget manifest: version, installer and
 * default locale. Winget checks the request, ReadFacts takes the facts from the executable's
 * resources and its package, WingetManifest renders them as text without touching the disk, and
 * Winget writes the results. Facts are checked and all three texts are complete before the first
 * file is opened, so a refused setup writes no manifest.
 */
#include "builder/winget.h"

#include <algorithm>
#include <fstream>

#include "base/text.h"
#include "builder/manifest/utf8_path.h"
#include "builder/pe/pe_layout.h"
#include "builder/product_entry.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "builder/package_check.h"
#include "program/exit_codes.h"

namespace instkit::builder {
namespace fs = std::filesystem;
namespace {

// What winget is told each exit code of the setup means (program/exit_codes.h); every
// code but 0, which winget takes as success anyway.
const char* ReturnResponse(SetupExit code) {
  // A null result means the code gets no entry in the manifest. The switch has no default, which
  // lets compilers warn about an enumerator without a case; the return after it covers numbers
  // that match no enumerator.
  switch (code) {
    case SetupExit::Installed:
      return nullptr;
    case SetupExit::Failed:
      return "custom";  // the log says why; winget has no word of its own for it
    case SetupExit::Canceled:
      return "cancelledByUser";
    case SetupExit::BadCommandLine:
      return "invalidParameter";
    case SetupExit::DamagedData:
      return "contactSupport";  // a download that passed its hash holds a damaged package
    case SetupExit::NoSpace:
      return "diskFull";
    case SetupExit::NewerInstalled:
      return "downgrade";
    case SetupExit::OtherScopeInstalled:
      return "alreadyInstalled";  // for all users, or for the user alone: not both
    case SetupExit::RestartNeeded:
      return "rebootRequiredToFinish";
  }
  return nullptr;
}

bool IsPlainCharacter(char c) {
  // Plain range tests, since isalnum depends on the locale and must not be given a negative char.
  // Characters with a meaning in YAML, such as : and #, are left out and so force quotes.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '-' || c == '_';
}

// Words YAML 1.1 or 1.2 reads as a boolean or null.
bool IsYamlWord(std::string_view text) {
  std::string lower(text);
  // Folds ASCII case only, so that NO and No are caught like no.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* word : {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}) {
    if (lower == word) return true;
  }
  return false;
}

const char kHex[] = "0123456789ABCDEF";

// Builds one manifest file line by line. It tracks no nesting: the caller passes the indent as
// text, and a list entry is made by giving its first field the indent "  - " and the following
// ones four blanks, so that their keys line up. Calls return the object for chaining. Take must
// come last, as it adds the closing fields and moves the text out.
class Yaml {
 public:
  explicit Yaml(std::string_view schema) {
    text_ += "# Written by instkit winget for one setup.\n";
    text_ += "# yaml-language-server: $schema=https://aka.ms/winget-manifest." + std::string(schema) + "." +
             kWingetManifestVersion + ".schema.json\n\n";
  }
  Yaml& Field(std::string_view indent, std::string_view key, std::string_view value) {
    // Only the value is escaped; indent and key go in as they are and must be valid YAML already.
    text_ += std::string(indent) + std::string(key) + ": " + YamlScalar(value) + "\n";
    return *this;
  }
  Yaml& Number(std::string_view indent, std::string_view key, int value) {
    // Written without quotes so that YAML reads an integer; through YamlScalar it would become a
    // string.
    text_ += std::string(indent) + std::string(key) + ": " + std::to_string(value) + "\n";
    return *this;
  }
  Yaml& Open(std::string_view indent, std::string_view key) {
    text_ += std::string(indent) + std::string(key) + ":\n";
    return *this;
  }
  Yaml& Item(std::string_view indent, std::string_view value) {
    text_ += std::string(indent) + "- " + YamlScalar(value) + "\n";
    return *this;
  }
  std::string Take(std::string_view type) {
    Field("", "ManifestType", type);
    Field("", "ManifestVersion", kWingetManifestVersion);
    return std::move(text_);
  }

 private:
  std::string text_;
};

// The facts, checked against the schema's limits, for the message that names the file.
void CheckFacts(const WingetFacts& f) {
  auto length = [](std::string_view what, const std::string& text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): é is C3 A9,
    // of which only C3 counts. The cast keeps bytes from 0x80 up from being negative where char is
    // signed.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (n < from || n > to)
      throw Failure(std::string(what) + " holds " + std::to_string(n) + " characters; a winget manifest takes " +
                    std::to_string(from) + " to " + std::to_string(to));
  };
  length("the version", f.version, 1, 128);
  for (const char c : f.version) {
    // Without the cast a signed char of 0x80 or more would be negative, fall below 0x20 and have
    // non-ASCII text refused.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      throw Failure("the version \"" + f.version + "\" holds a character a winget version cannot: \\ / : * ? \" < > |");
  }
  length("the publisher", f.publisher, 2, 256);
  length("the display name", f.displayName, 2, 256);
  length("the product code", f.productCode, 1, 255);
}

bool IsHttpUrl(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != prefix[i]) return false;
    }
    return true;
  };
  if (url.size() > 2048 || !(starts("http://") || starts("https://"))) return false;
  for (const char c : url) {
    // Refuses controls and blanks; bytes from 0x80 up pass, thanks to the cast.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

WingetFacts ReadFacts(const WingetRequest& request) {
  const fs::path path = PathFromUtf8(request.setup);
  const std::vector<std::uint8_t> image = ReadFileBytes(path);
  if (!LooksLikeExecutable(image)) throw Failure("not a setup (a Windows executable)");
  std::optional<std::vector<std::uint8_t>> compressed;
  std::optional<PublishInfo> publish;
  // PeError becomes Failure here because Winget catches only Failure to put the setup's name in
  // front of the message.
  try {
    compressed = FindInstallData(image);
    publish = FindPublishInfo(image);
  } catch (const PeError& e) {
    throw Failure(std::string("not a setup: ") + e.what());
  }
  if (!compressed) throw Failure("holds no \"InstallData\" resource: not a setup");
  const package::PackageCheck check = CheckAnyPackage(*compressed);
  if (check.fault)
    throw Failure("the package does not pass the check: fault at offset " + std::to_string(check.fault->offset) +
                  ": " + check.fault->message);
  // Runs after the fault test, so the product entry is looked up only in a package that passed the
  // check.
  const std::optional<ProductEntry> entry = FindProductEntry(check.body);
  if (!entry) throw Failure("the setup registers no product: its manifest needs an [uninstall] table");
  if (!entry->version || !entry->publisher)
    throw Failure("the product's entry has no DisplayVersion or Publisher");
  if (!publish) throw Failure("the setup carries no [publish] table (license, short_description): add one to its manifest");

  WingetFacts f;
  f.productCode = Utf16ToUtf8(entry->id);
  f.identifier = publish->identifier.empty() ? f.productCode : publish->identifier;
  // Checked whichever source it came from: a product code used as the fallback need not have the
  // form of a package identifier.
  if (const Result<> checked = CheckPackageIdentifier(f.identifier); !checked)
    throw Failure("the package identifier \"" + f.identifier + "\" " + checked.problem().text);
  f.version = Utf16ToUtf8(*entry->version);
  f.scope = entry->scope;
  // Without a display name in the entry the package's title stands in.
  f.displayName = Utf16ToUtf8(entry->displayName.value_or(check.header.title));
  f.publisher = Utf16ToUtf8(*entry->publisher);
  f.license = publish->license;
  f.shortDescription = publish->shortDescription;
  // The page is optional in the manifest, so an entry whose URL is not http or https loses the
  // field rather than failing the run.
  if (entry->url && IsHttpUrl(Utf16ToUtf8(*entry->url))) f.packageUrl = Utf16ToUtf8(*entry->url);
  // Dereferenced without a test: Winget has already refused a request without a URL.
  f.installerUrl = *request.url;
  // The hash covers the whole file as it is now, and winget compares it with the download. Any
  // later change to the setup, signing included, makes the manifest wrong.
  f.sha256 = Sha256Hex(image);
  for (char& c : f.sha256) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  CheckFacts(f);
  return f;
}

}  // namespace

std::string YamlScalar(std::string_view utf8) {
  // Unquoted text must begin with a letter, which keeps numbers strings: 1.10 would otherwise be
  // read as the number 1.1. "My App" stays plain, while "No" and a text ending in a blank, which
  // YAML would drop, get quotes.
  const bool plain = !utf8.empty() && ((utf8[0] >= 'A' && utf8[0] <= 'Z') || (utf8[0] >= 'a' && utf8[0] <= 'z')) &&
                     utf8.back() != ' ' && !IsYamlWord(utf8) &&
                     std::all_of(utf8.begin(), utf8.end(), IsPlainCharacter);
  if (plain) return std::string(utf8);
  std::string out = "\"";
  const std::u16string text = Utf8ToUtf16(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'"':
        out += "\\\"";
        // Continues the for loop, not the switch, and so skips the escape tests below; only the
        // default case reaches them.
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // Controls, DEL, YAML's own line breaks and the byte-order mark are written as escapes.
    if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      out += Utf16ToUtf8(text.substr(i, 2));  // a pair of surrogates: one character
      ++i;
    } else {
      out += Utf16ToUtf8(std::u16string(1, c));
    }
  }
  return out + "\"";
}

std::vector<WingetFile> WingetManifest(const WingetFacts& f) {
  std::vector<WingetFile> files;
  {
    Yaml y("version");
    // Identifier and version are repeated in each of the three files, as winget uses them to tell
    // that the files belong together.
    y.Field("", "PackageIdentifier", f.identifier).Field("", "PackageVersion", f.version);
    y.Field("", "DefaultLocale", "en-US");
    files.push_back({f.identifier + ".yaml", y.Take("version")});
  }
  {
    Yaml y("installer");
    y.Field("", "PackageIdentifier", f.identifier).Field("", "PackageVersion", f.version);
    y.Field("", "InstallerType", "exe").Field("", "Scope", f.scope);
    y.Open("", "InstallModes").Item("  ", "interactive").Item("  ", "silent").Item("  ", "silentWithProgress");
    // The setup has no mode that shows progress without asking: both silent modes are /S.
    y.Open("", "InstallerSwitches")
        .Field("  ", "Silent", "/S")
        .Field("  ", "SilentWithProgress", "/S")
        .Field("  ", "Log", "/LOG=\"<LOGPATH>\"")
        .Field("  ", "InstallLocation", "/DIR=\"<INSTALLPATH>\"");
    y.Open("", "ExpectedReturnCodes");
    auto code = [&](int number) {
      const char* response = ReturnResponse(static_cast<SetupExit>(number));
      // Drops success and unmapped codes, so the list holds only codes with a response.
      if (response == nullptr) return;
      y.Number("  - ", "InstallerReturnCode", number).Field("    ", "ReturnResponse", response);
    };
    for (const ExitCodeText& e : kSetupExitTexts) code(e.code);
    // The restart code is added separately from the table's codes but goes through the same
    // mapping.
    code(kSetupRestartNeededText.code);
    // A new version installs over the installed one, which the setup finds and replaces.
    y.Field("", "UpgradeBehavior", "install");
    y.Field("", "ProductCode", f.productCode);
    y.Open("", "AppsAndFeaturesEntries")
        .Field("  - ", "DisplayName", f.displayName)
        .Field("    ", "Publisher", f.publisher)
        .Field("    ", "DisplayVersion", f.version)
        .Field("    ", "ProductCode", f.productCode);
    y.Open("", "Installers")
        .Field("  - ", "Architecture", "x64")
        .Field("    ", "InstallerUrl", f.installerUrl)
        .Field("    ", "InstallerSha256", f.sha256);
    files.push_back({f.identifier + ".installer.yaml", y.Take("installer")});
  }
  {
    Yaml y("defaultLocale");
    y.Field("", "PackageIdentifier", f.identifier).Field("", "PackageVersion", f.version);
    y.Field("", "PackageLocale", "en-US");
    y.Field("", "Publisher", f.publisher).Field("", "PackageName", f.displayName);
    // Left out altogether when there is no usable URL, instead of being written empty.
    if (f.packageUrl) y.Field("", "PackageUrl", *f.packageUrl);
    y.Field("", "License", f.license).Field("", "ShortDescription", f.shortDescription);
    files.push_back({f.identifier + ".locale.en-US.yaml", y.Take("defaultLocale")});
  }
  return files;
}

int Winget(const WingetRequest& request, std::ostream& out) {
  if (!request.url) throw Failure("winget needs --url URL (where the setup is downloaded from)");
  if (!request.output) throw Failure("winget needs -o DIR");
  // Refuses a bad URL before the setup, which may be large, is read and hashed.
  if (!IsHttpUrl(*request.url))
    throw Failure("--url " + *request.url + " is no http:// or https:// URL of at most 2048 characters without blanks");
  WingetFacts facts;
  try {
    facts = ReadFacts(request);
  } catch (const Failure& e) {
    throw Failure(request.setup + ": " + e.what());
  }
  const fs::path dir = PathFromUtf8(*request.output);
  std::error_code ec;
  // A folder that already exists is no error here, so a second run can write to the same place.
  fs::create_directories(dir, ec);
  if (ec) throw Failure("cannot create " + *request.output + ": " + ec.message());
  for (const WingetFile& file : WingetManifest(facts)) {
    const fs::path path = dir / PathFromUtf8(file.name);
    // Replaces a manifest of the same name from an earlier run.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << file.text;
    // Closed before the test so that a failed flush is noticed too. A path is printed only after
    // its file is written; if a later file fails, the earlier ones stay.
    stream.close();
    if (!stream) throw Failure("cannot write " + PathToUtf8(path));
    out << PathToUtf8(path) << "\n";
  }
  return 0;
}

}  // namespace instkit::builder
