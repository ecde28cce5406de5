// Whom the product is installed for ([uninstall] scope, default_scope, side_by_side), the
// known places (records/places.h) a manifest names as folders, and what a product for a
// user alone may not touch: anything outside the user's profile and HKEY_CURRENT_USER.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "builder/pe/execution_level.h"
#include "records/places.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

using package::ScopeKind;
using package::ScopeSide;

// The place a default folder starts with ("{user_programs}\Acme"), the length of the
// "{id}" part, or nullopt when it starts with no brace; throws nothing.
struct LeadingPlace {
  std::optional<Place> place;
  std::size_t length = 0;
  bool braced = false;  // starts with "{"
};
LeadingPlace LeadingPlaceOf(std::u16string_view folder) {
  LeadingPlace lead;
  if (folder.empty() || folder.front() != u'{') return lead;
  lead.braced = true;
  const std::size_t close = folder.find(u'}');
  if (close == std::u16string_view::npos) return lead;
  lead.place = PlaceById(Utf16ToUtf8(std::u16string(folder.substr(1, close - 1))));
  lead.length = close + 1;
  return lead;
}

}  // namespace

bool ManifestParser::IsUserScope() const { return plan_.scope.kind != ScopeKind::Machine; }

void ManifestParser::Scope() {
  const toml::node* node = root_.get("uninstall");
  const toml::table* t = node != nullptr ? node->as_table() : nullptr;
  if (t != nullptr) {
    Entry([&] {
      const toml::node* scopeNode = t->get("scope");
      if (scopeNode == nullptr) return;  // [uninstall] reports it missing
      const std::optional<std::string> scope = String(*t, "scope", "[uninstall]", true);
      if (scope == "user") {
        plan_.scope = {ScopeKind::User, ScopeSide::User, false};
      } else if (scope == "either") {
        plan_.scope = {ScopeKind::Either, ScopeSide::User, false};
      } else if (scope == "machine") {
        plan_.scope = {};
      } else {
        Fail(*scopeNode, "\"scope\" is \"machine\", \"user\" or \"either\"");
      }
      if (IsUserScope() && plan_.format == 1)
        Fail(*scopeNode, "scope = \"" + *scope + "\" needs format 2, which carries the scope to the setup");
    });
    Entry([&] {
      const toml::node* n = t->get("default_scope");
      if (n == nullptr) return;
      const std::optional<std::string> side = String(*t, "default_scope", "[uninstall]", false);
      if (plan_.scope.kind != ScopeKind::Either)
        Fail(*n, "\"default_scope\" needs scope = \"either\"");
      if (side != "user" && side != "machine") Fail(*n, "\"default_scope\" is \"user\" or \"machine\"");
      plan_.scope.defaultScope = side == "user" ? ScopeSide::User : ScopeSide::Machine;
    });
    Entry([&] {
      if (t->get("side_by_side") == nullptr) return;
      plan_.scope.sideBySide = Bool(*t, "side_by_side").value_or(false);
    });
  }
  // The default folder: "{place}\rest", or a path taken as it is.
  Entry([&] {
    const toml::node* n = root_.get("default_folder");
    std::u16string& folder = plan_.header.defaultFolder;
    if (n == nullptr) {
      if (IsUserScope() && !plan_.header.title.empty())
        folder = u"{user_programs}\\" + plan_.header.title;
      return;
    }
    const LeadingPlace lead = LeadingPlaceOf(folder);
    if (!lead.braced) return;
    if (!lead.place) {
      std::string ids;
      for (const PlaceInfo& p : kPlaces) ids += std::string(ids.empty() ? "" : ", ") + "{" + std::string(p.id) + "}";
      Fail(*n, "\"default_folder\" starts with a place that is not known; the places are " + ids);
    }
    if (plan_.format == 1) Fail(*n, "a \"default_folder\" that starts with a place needs format 2");
    if (lead.length < folder.size() && folder[lead.length] != u'\\' && folder[lead.length] != u'/')
      Fail(*n, "\"default_folder\" goes on after its place with a \\");
  });
}

std::optional<Place> ManifestParser::DefaultFolderPlace() const {
  return LeadingPlaceOf(plan_.header.defaultFolder).place;
}

std::uint16_t ManifestParser::PlaceFolder(Place place, const toml::node& where) {
  const std::string id(InfoOf(place).id);
  if (const auto it = folderIds_.find(id); it != folderIds_.end()) return it->second;
  if (plan_.format == 1) Fail(where, "the place \"" + id + "\" needs format 2");
  if (plan_.body.folders.size() >= kMaxFolders) Fail(where, "too many folders for a package");
  // Stored as a folder entry named by the place's id below the installation folder; the
  // places section gives it its meaning. Its full path is its own, so that no folder
  // below "app" meets it.
  plan_.body.folders.push_back({std::u16string(id.begin(), id.end()), kInstallFolder, static_cast<std::uint8_t>(place)});
  fullPaths_.push_back(u"{" + std::u16string(id.begin(), id.end()) + u"}");
  const auto index = static_cast<std::uint16_t>(plan_.body.folders.size() - 1 + kFixedFolderCount);
  folderLines_[index] = LineOf(where);
  placeWhere_[index] = where.source();
  folderIds_[id] = index;
  return index;
}

void ManifestParser::CheckUserScope() {
  if (!IsUserScope()) return;
  const std::string why = plan_.scope.kind == ScopeKind::User ? "scope = \"user\"" : "scope = \"either\"";
  const auto at = [&](unsigned line) { return toml::source_region{{line, 1}, {line, 1}, nullptr}; };
  // The root folder a folder hangs from: a fixed one or a place's.
  const auto rootOf = [&](std::uint16_t folder) {
    while (folder >= kFixedFolderCount && plan_.body.folders.at(folder - kFixedFolderCount).place == 0)
      folder = plan_.body.folders.at(folder - kFixedFolderCount).parent;
    return folder;
  };
  const auto outside = [&](std::uint16_t root) -> std::optional<std::string> {
    if (root < kFixedFolderCount) return std::nullopt;  // the user's own Start menu, desktop, the folder chosen
    const PlaceInfo& p = InfoOf(*PlaceOf(plan_.body.folders.at(root - kFixedFolderCount).place));
    if (p.inProfile) return std::nullopt;
    return "\"" + std::string(p.id) + "\"";
  };
  for (std::size_t i = 0; i < plan_.body.folders.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i + kFixedFolderCount);
    if (plan_.body.folders[i].place != 0) {
      if (auto place = outside(index))
        Error(placeWhere_.at(index), "with " + why + ", nothing goes to " + *place + ", outside the user's profile");
    }
  }
  for (std::size_t i = 0; i < plan_.body.keys.size(); ++i) {
    const auto [root, path, view32] = KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), plan_.body.keys);
    if (kRootKeys[root].name != "HKEY_CURRENT_USER")
      Error(at(keyLines_.at(i)), "with " + why + ", key \"" + Utf16ToUtf8(path) + "\" under " +
                                     std::string(kRootKeys[root].name) + " is outside HKEY_CURRENT_USER");
  }
  for (std::size_t i = 0; i < plan_.body.values.size(); ++i) {
    const package::PackageValue& v = plan_.body.values[i];
    if (v.key < kRootKeyCount && kRootKeys[v.key].name != "HKEY_CURRENT_USER")
      Error(at(valueLinesInOrder_.at(i)), "with " + why + ", value \"" + Utf16ToUtf8(v.name) + "\" of " +
                                              std::string(kRootKeys[v.key].name) + " is outside HKEY_CURRENT_USER");
  }
  // The default folder is a proposal the user may change; one that only an administrator
  // may write to is refused, another outside the profile is the publisher's choice. For
  // "either", {user_programs} and {program_files} stand for each other, the setup taking
  // the one of the scope chosen (program/setup_package.h: DefaultFolderForScope); any
  // other folder is proposed in both scopes as it is written.
  if (const toml::node* n = root_.get("default_folder")) {
    const std::optional<Place> place = DefaultFolderPlace();
    const bool either = plan_.scope.kind == ScopeKind::Either;
    const bool swapped = either && (place == Place::ProgramFiles || place == Place::UserPrograms);
    if (!swapped &&
        ((place && !InfoOf(*place).inProfile) || (!place && IsUnderProgramFiles(plan_.header.defaultFolder)))) {
      Error(*n, "with " + why + ", \"default_folder\" lies where only an administrator may write; start it "
                "with {user_programs}, {appdata} or {local_appdata}");
    } else if (!place) {
      Warn(*n, "with " + why + ", \"default_folder\" lies outside the user's profile; {user_programs} is "
               "where a user's programs go");
    } else if (either && !swapped) {
      Warn(*n, "with " + why + ", \"default_folder\" is proposed for all users too, in the profile of the "
               "user who installs; {user_programs} gives Program Files for all users");
    }
  }
  if (const toml::node* forced = root_.get("execution_level");
      forced != nullptr && forced->value<std::string>() == "admin") {
    Error(*forced, "execution_level = \"admin\" does not go with " + why + ", which never asks for administrator rights");
  }
}

}  // namespace instkit::builder
