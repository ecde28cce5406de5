// The manifest's [uninstall] table: the uninstaller program and the product's entry in
// Windows' list of installed programs, added to the package as ordinary entries so
// that the engine installs them and the uninstall log records them like any other.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/product_stamp.h"
#include "package/value_kind.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

constexpr char16_t kUninstallKeys[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kProgramName[] = u"uninstall.exe";

std::uint16_t RootIndex(std::string_view name) {
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (kRootKeys[i].name == name) return static_cast<std::uint16_t>(i);
  }
  return 0;
}

package::PackageValue MakeValue(std::u16string name, std::uint16_t key, package::ValueKind kind,
                                std::u16string text = {}, std::uint32_t number = 0,
                                std::u16string after = {}) {
  return {std::move(name), key, package::KindByte(kind), std::move(text), number, std::move(after)};
}

}  // namespace

std::u16string ManifestParser::PathBelowInstallFolder(std::uint16_t folder) const {
  std::u16string path;
  while (folder >= kFixedFolderCount) {
    const package::PackageFolder& f = plan_.body.folders.at(folder - kFixedFolderCount);
    std::u16string name = f.name;
    if (name.empty() || name.back() != u'\\') name.push_back(u'\\');
    path = name + path;
    folder = f.parent;
  }
  return path;
}

bool ManifestParser::IsBelowInstallFolder(std::uint16_t folder) const {
  while (folder >= kFixedFolderCount) folder = plan_.body.folders.at(folder - kFixedFolderCount).parent;
  return folder == kInstallFolder;
}

// What [uninstall] says about the product, checked.
struct ManifestParser::UninstallTable {
  std::u16string id;  // the key's name in Windows' list of products
  std::string scope;  // "machine" or "user"
  std::u16string displayName, version, publisher;
  std::optional<std::u16string> url;
};

void ManifestParser::Uninstall(const ManifestOptions& options) {
  const toml::node* node = root_.get("uninstall");
  if (node == nullptr) return;
  Entry([&] {
    const toml::table& t = Table(*node, "uninstall");
    const UninstallTable table = ReadUninstallTable(t);
    const std::uint16_t logFolder = UninstallerFolder(t);
    AddGeneratedFile(t, kProgramName, logFolder, UninstallerProgram(t, options));
    const std::uint16_t key = AddUninstallKey(t, table);
    AddUninstallValues(t, table, key, logFolder);
  });
}

// Reads the table, and makes its name, version and publisher the product's.
ManifestParser::UninstallTable ManifestParser::ReadUninstallTable(const toml::table& t) {
  CheckKeys(t, {"id", "scope", "default_scope", "side_by_side", "display_name", "version", "publisher", "url",
               "downgrade"},
            "[uninstall]");
  UninstallTable table;
  const toml::node& idNode = *Get(t, "id", true, "[uninstall]");
  table.id = Text(*String(t, "id", "[uninstall]", true), idNode, "uninstall id");
  if (const Result<> checked = CheckPackageName(table.id, NameRule::kSingle); !checked) {
    Fail(idNode, "uninstall id \"" + Utf16ToUtf8(table.id) + "\" " + checked.problem().text);
  }
  Get(t, "scope", true, "[uninstall]");
  table.scope = *String(t, "scope", "[uninstall]", true);
  if (table.scope != "machine" && table.scope != "user" && table.scope != "either")
    SkipSilently();  // Scope() reported it
  table.displayName =
      t.get("display_name") != nullptr ? TextOf(t, "display_name", "[uninstall]", true) : plan_.header.title;
  if (table.displayName.empty()) Fail(t, "\"display_name\" is empty");
  // The product has one version: the top-level one, or the table's, or both alike.
  const toml::node* versionNode = t.get("version");
  const toml::node* topVersion = root_.get("version");
  if (versionNode == nullptr && topVersion == nullptr)
    Fail(t, "missing \"version\" in [uninstall] (or a top-level \"version\")");
  if (versionNode == nullptr && !plan_.product.version) SkipSilently();  // the top-level one failed
  table.version = versionNode != nullptr ? TextOf(t, "version", "[uninstall]", true) : *plan_.product.version;
  if (versionNode != nullptr && plan_.product.version && *plan_.product.version != table.version) {
    Fail(*versionNode, "[uninstall] \"version\" differs from the top-level \"version\" (line " +
                           std::to_string(LineOf(*topVersion)) + ")");
  }
  table.publisher = TextOf(t, "publisher", "[uninstall]", true);
  plan_.product.name = table.displayName;
  plan_.product.version = table.version;
  plan_.product.publisher = table.publisher;
  if (t.get("url") != nullptr) table.url = TextOf(t, "url", "[uninstall]", true);
  if (const toml::node* downgrade = t.get("downgrade"); downgrade != nullptr) {
    const std::optional<std::string> rule = String(t, "downgrade", "[uninstall]", false);
    if (rule && *rule != "allow" && *rule != "refuse")
      Fail(*downgrade, "\"downgrade\" is \"allow\" or \"refuse\"");
    plan_.allowDowngrade = rule && *rule == "allow";
  }
  return table;
}

// The uninstaller runs from the log's folder and refuses a log whose installation
// folder does not contain it.
std::uint16_t ManifestParser::UninstallerFolder(const toml::table& t) const {
  if (!plan_.body.logFolder) {
    if (root_.get("log_folder") == nullptr)
      Fail(t, "[uninstall] needs \"log_folder\" (the uninstaller's folder)");
    SkipSilently();
  }
  const std::uint16_t logFolder = *plan_.body.logFolder;
  if (!IsBelowInstallFolder(logFolder)) {
    Fail(*root_.get("log_folder"), "with [uninstall], \"log_folder\" must be \"app\" or a folder below it");
  }
  return logFolder;
}

// The uninstaller's bytes as the package carries them.
std::vector<std::uint8_t> ManifestParser::UninstallerProgram(const toml::table& t,
                                                             const ManifestOptions& options) const {
  if (options.uninstaller.empty()) Fail(t, "[uninstall] needs the uninstaller program (--uninstaller PATH)");
  std::vector<std::uint8_t> program;
  try {
    program = ReadFileBytes(options.uninstaller);
    // The product's icon, execution level and version become the uninstaller's, as
    // they become the setup's.
    ResourceList resources = ReadResources(program);
    if (!plan_.header.icon.empty()) SetIconGroup(resources, MakeName(u"MAINICON"), plan_.header.icon);
    StampProduct(resources, plan_.product, plan_.executionLevel.level, ProgramRole::kUninstaller);
    program = WriteResources(program, std::move(resources));
  } catch (const std::exception& e) {
    Fail(t, "the uninstaller " + PathToUtf8(options.uninstaller) + ": " + e.what());
  }
  // Signed last, so the signature covers every resource; before its size is counted.
  if (options.finishUninstaller && !HasErrors()) program = options.finishUninstaller(std::move(program));
  return program;
}

// The product's key in Windows' list of products, under the scope's root; its index.
std::uint16_t ManifestParser::AddUninstallKey(const toml::table& t, const UninstallTable& table) {
  if (plan_.body.keys.size() + 1 >= kMaxKeys) Fail(t, "too many keys for a package");
  // Either scope lists the product under HKEY_CURRENT_USER as the user's rules say; an
  // installation for all users takes HKEY_CURRENT_USER's keys to HKEY_LOCAL_MACHINE.
  const std::uint16_t root = RootIndex(table.scope == "machine" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
  // Windows' list of products is listed without the removal flag, so that removing the
  // product never takes the list with it, even when it was the list's only entry.
  plan_.body.keys.push_back({std::u16string(kUninstallKeys, std::size(kUninstallKeys) - 2), root, 0});
  const auto list = static_cast<std::uint16_t>(plan_.body.keys.size() - 1 + kRootKeyCount);
  plan_.body.keys.push_back({table.id, list, 1});
  keyLines_.insert(keyLines_.end(), 2, LineOf(t));
  return static_cast<std::uint16_t>(plan_.body.keys.size() - 1 + kRootKeyCount);
}

// The values Windows shows and runs for the product.
void ManifestParser::AddUninstallValues(const toml::table& t, const UninstallTable& table, std::uint16_t key,
                                        std::uint16_t logFolder) {
  using package::ValueKind;
  const std::u16string program_path = PathBelowInstallFolder(logFolder) + kProgramName;
  // Kilobytes of every file, rounded up; the size Windows shows beside the product.
  const auto kilobytes = static_cast<std::uint32_t>(
      std::min<std::int64_t>((totalSize_ + 1023) / 1024, std::int64_t{0xFFFFFFFF}));
  std::vector<package::PackageValue> values = {
      MakeValue(u"DisplayName", key, ValueKind::vkText, table.displayName),
      MakeValue(u"DisplayVersion", key, ValueKind::vkText, table.version),
      MakeValue(u"Publisher", key, ValueKind::vkText, table.publisher),
      MakeValue(u"InstallLocation", key, ValueKind::vkInstallFolder),
      MakeValue(u"DisplayIcon", key, ValueKind::vkInstallSubPath, program_path),
      // Quoted: the installation folder may hold blanks.
      MakeValue(u"UninstallString", key, ValueKind::vkInstallFolderInText, u"\"", 0, program_path + u"\""),
      MakeValue(u"QuietUninstallString", key, ValueKind::vkInstallFolderInText, u"\"", 0,
                program_path + u"\" /S"),
      MakeValue(u"EstimatedSize", key, ValueKind::vkNumber, {}, kilobytes),
      MakeValue(u"NoModify", key, ValueKind::vkNumber, {}, 1),
      MakeValue(u"NoRepair", key, ValueKind::vkNumber, {}, 1),
  };
  if (table.url)
    values.insert(values.begin() + 3, MakeValue(u"URLInfoAbout", key, ValueKind::vkText, *table.url));
  if (plan_.body.values.size() + values.size() > kMaxEntries) Fail(t, "too many values for a package");
  for (auto& v : values) plan_.body.values.push_back(std::move(v));
  valueLinesInOrder_.resize(plan_.body.values.size(), LineOf(t));
}

void ManifestParser::AddGeneratedFile(const toml::node& where, std::u16string name, std::uint16_t folder,
                                      std::vector<std::uint8_t> bytes) {
  const auto key = std::make_pair(folder, FoldCase(name));
  if (const auto other = fileByName_.find(key); other != fileByName_.end()) {
    Fail(where, "a file named \"" + Utf16ToUtf8(plan_.body.files[other->second].name) + "\" in folder \"" +
                    FolderIdOf(folder) + "\" (line " + std::to_string(fileLines_[other->second]) +
                    ") takes the place of the uninstaller");
  }
  if (plan_.body.files.size() >= kMaxEntries) Fail(where, "too many files for a package");
  const std::size_t number = plan_.body.files.size();
  fileByName_[key] = number;
  fileLines_.push_back(LineOf(where));
  const auto size = static_cast<std::int64_t>(bytes.size());
  plan_.body.files.push_back(package::PackageFile{std::move(name), folder, size});
  plan_.sources.emplace_back();
  plan_.generated[number] = std::move(bytes);
  totalSize_ += size;
}

}  // namespace instkit::builder
