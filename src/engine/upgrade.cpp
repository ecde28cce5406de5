/*
 * Finds the product a package carries and the copy of it already on the machine, then picks what a
 * setup does about the two. The package side comes from the key table of its body. The machine
 * side comes from the registry entry, whose UninstallString leads to a program, that program's
 * folder to the installed log, and the log to a check before it is kept. PlanUpgrade touches
 * neither source and only compares the two versions. A log that can't be used doesn't hide the
 * copy: logProblem carries the reason and the version still counts.
 */
#include "engine/upgrade.h"

#include <exception>
#include <vector>

#include "base/name_rules.h"
#include "base/version_order.h"
#include "package/value_kind.h"
#include "records/log_checks.h"
#include "records/tables.h"

namespace instkit::engine {
namespace {

constexpr std::uint32_t kRegExpandSz = 2;

// A one-level key name below kProductsKey, as the builder writes it: the products' key
// as one entry, the product's key below it.
bool IsProductsKey(const std::u16string& path) { return SameNameIgnoringCase(path, kProductsKey); }

// A text value of an open key, without its trailing NULs; nullopt when it is missing,
// of another type or unreadable.
std::optional<std::u16string> ReadText(platform::Platform& os, platform::KeyHandle key,
                                       const std::u16string& name) {
  // The first query, without a buffer, gets type and size, so that a wrong type or more than 1 MiB
  // is turned down before memory is taken. The value can change before the second query, hence the
  // new check of the result and size.
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (os.QueryValue(key, name, &type, nullptr, &size) != platform::kErrorSuccess) return std::nullopt;
  if ((type != platform::kRegSz && type != kRegExpandSz) || size > (1u << 20)) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (os.QueryValue(key, name, &type, bytes.data(), &size) != platform::kErrorSuccess || size > bytes.size())
    return std::nullopt;
  std::u16string text;
  // Bytes pair up low byte first, so 41 00 gives 'A'. An odd last byte is dropped: 5 bytes give 2
  // characters.
  for (std::uint32_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::u16string FolderOf(const std::u16string& path) {
  const auto last = path.find_last_of(u'\\');
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

// Leaves either log or logProblem set. The log is moved into found only after the check against
// the program's folder has passed, so a refused one can't reach the caller.
void ReadLog(platform::Platform& os, InstalledProduct& found) {
  const std::u16string program = UninstallProgramOf(found.uninstallString);
  if (program.empty()) {
    found.logProblem = "the product's UninstallString names no program";
    return;
  }
  const std::u16string folder = FolderOf(program);
  found.logFile = folder + u"Uninstall.udf";
  std::vector<std::uint8_t> bytes;
  if (const long read = os.ReadFileBytes(found.logFile, kMaxInstalledLog, bytes);
      read != platform::kErrorSuccess) {
    found.logProblem = "the installed log cannot be read (error " + std::to_string(read) + ")";
    return;
  }
  try {
    UninstallLog log = ReadUninstallLog(bytes);
    if (Result<> usable = CheckLogForUninstall(log, folder); !usable) {
      found.logProblem = "the installed log is refused: " + usable.problem().text;
      return;
    }
    found.log = std::move(log);
  } catch (const std::exception& e) {
    found.logProblem = std::string("the installed log is damaged: ") + e.what();
  }
}

}  // namespace

std::optional<PackageProduct> ProductOf(const package::PackageBody& body) {
  try {
    for (std::size_t i = 0; i < body.keys.size(); ++i) {
      const package::PackageKey& key = body.keys[i];
      // The product's entry lives in the 64-bit view, where the builder puts it.
      if (key.parent < kRootKeyCount || key.view32 != 0 || NameLevels(key.name).size() != 1) continue;
      const KeyPlace parent = KeyPlaceOf(key.parent, body.keys);
      const platform::KeyHandle root = kRootKeys[parent.root].handle;
      if ((root != platform::kHkeyLocalMachine && root != platform::kHkeyCurrentUser) ||
          !IsProductsKey(parent.path))
        continue;
      PackageProduct product{key.name, {}, root};
      // Values refer to keys by a number that counts the root keys first, so entry 0 of body.keys
      // has the number kRootKeyCount.
      const auto index = static_cast<std::uint16_t>(i + kRootKeyCount);
      for (const package::PackageValue& value : body.values) {
        if (value.key == index && SameNameIgnoringCase(value.name, u"DisplayVersion") &&
            value.kind == package::KindByte(package::ValueKind::vkText)) {
          product.version = value.textData;
        }
      }
      return product;
    }
  } catch (const std::exception&) {
    // A body whose key table is damaged carries no product anyone can find.
  }
  return std::nullopt;
}

std::u16string UninstallProgramOf(std::u16string_view text) {
  std::u16string_view program;
  if (!text.empty() && text.front() == u'"') {
    const auto end = text.find(u'"', 1);
    if (end == std::u16string_view::npos) return {};
    program = text.substr(1, end - 1);
  } else {
    program = text.substr(0, text.find(u' '));
  }
  const std::u16string path(program);
  const std::u16string folder = FolderOf(path);
  // Equal sizes mean that the path ends in a backslash and names a folder, not a program.
  if (folder.empty() || folder.size() == path.size() || !CheckInstallFolder(folder)) return {};
  return path;
}

std::optional<InstalledProduct> FindInstalledProductIn(platform::Platform& os, const std::u16string& productId,
                                                       platform::KeyHandle root, bool readLog) {
  // The id becomes part of a registry path, so a name of several levels, which would open a deeper
  // key, is turned down first.
  if (!CheckKeyName(productId) || NameLevels(productId).size() != 1) return std::nullopt;
  platform::KeyHandle key = 0;
  const std::u16string path = std::u16string(kProductsKey) + u"\\" + productId;
  if (os.OpenKey(root, path, platform::kKeyQueryValue, key) != platform::kErrorSuccess) return std::nullopt;
  InstalledProduct found;
  found.root = root;
  found.version = ReadText(os, key, u"DisplayVersion").value_or(u"");
  found.folder = ReadText(os, key, u"InstallLocation").value_or(u"");
  found.uninstallString = ReadText(os, key, u"UninstallString").value_or(u"");
  os.CloseKey(key);
  if (readLog) {
    ReadLog(os, found);
  } else {
    found.logProblem = "not read";
  }
  return found;
}

std::optional<InstalledProduct> FindInstalledProduct(platform::Platform& os, const std::u16string& productId,
                                                     bool includeUser) {
  if (auto found = FindInstalledProductIn(os, productId, platform::kHkeyLocalMachine, true)) return found;
  if (!includeUser) return std::nullopt;
  return FindInstalledProductIn(os, productId, platform::kHkeyCurrentUser, true);
}

// The new version is the first argument, so Newer means the package is ahead of the installed
// copy. allowDowngrade counts only for Older.
UpgradeAction PlanUpgrade(const InstalledProduct* installed, std::u16string_view newVersion,
                          bool allowDowngrade) {
  if (installed == nullptr) return UpgradeAction::Install;
  switch (CompareVersions(newVersion, installed->version)) {
    case VersionOrder::Same:
      return UpgradeAction::Repair;
    case VersionOrder::Newer:
      return UpgradeAction::Update;
    case VersionOrder::Older:
      break;
  }
  return allowDowngrade ? UpgradeAction::Downgrade : UpgradeAction::Refuse;
}

}  // namespace instkit::engine
