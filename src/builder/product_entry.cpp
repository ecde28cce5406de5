/*
 * Scans a package body's registry keys for the one that registers the product with Windows, then
 * gathers the texts written under it. Values refer to their key by number, so FindProductEntry
 * derives that number from the key's position before TextValue can match on it. The first key that
 * passes the tests ends the scan.
 */
#include "builder/product_entry.h"

#include "base/name_rules.h"
#include "package/value_kind.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

// Windows' list of installed programs, below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
constexpr std::u16string_view kUninstallList = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::optional<std::u16string> TextValue(const package::PackageBody& body, std::uint16_t key,
                                        std::u16string_view name) {
  // A value of the right name but another kind is passed over, so a later text value can still
  // match.
  for (const package::PackageValue& v : body.values) {
    if (v.key == key && v.kind == package::KindByte(package::ValueKind::vkText) &&
        SameNameIgnoringCase(v.name, name))
      return v.textData;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProductEntry> FindProductEntry(const package::PackageBody& body) {
  for (std::size_t i = 0; i < body.keys.size(); ++i) {
    if (!body.keys[i].removeOnUndo) continue;
    const auto key = static_cast<std::uint16_t>(i + kRootKeyCount);
    const auto [index, path, view32] = KeyPlaceOf(key, body.keys);
    if (view32) continue;  // the product's entry lives in the 64-bit view
    const std::string_view root = kRootKeys.at(index).name;
    if (root != "HKEY_LOCAL_MACHINE" && root != "HKEY_CURRENT_USER") continue;
    // For Software\...\Uninstall\Abc the part before the last backslash is compared and Abc
    // becomes the id; a deeper key has a longer front part and fails.
    const std::size_t last = path.rfind(u'\\');
    if (last == std::u16string::npos ||
        !SameNameIgnoringCase(std::u16string_view(path).substr(0, last), kUninstallList))
      continue;
    ProductEntry entry;
    entry.id = path.substr(last + 1);
    if (entry.id.empty()) continue;
    entry.scope = root == "HKEY_LOCAL_MACHINE" ? "machine" : "user";
    entry.displayName = TextValue(body, key, u"DisplayName");
    entry.version = TextValue(body, key, u"DisplayVersion");
    entry.publisher = TextValue(body, key, u"Publisher");
    entry.url = TextValue(body, key, u"URLInfoAbout");
    return entry;
  }
  return std::nullopt;
}

}  // namespace instkit::builder
