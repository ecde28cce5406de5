// The manifest's header part: title, version, icon, user data, default folder, format,
// log folder (the languages, welcome texts and licences: manifest_languages.cpp).

#include <algorithm>

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/pe/pe_resources.h"

namespace instkit::builder {
namespace {

// Reads the manifest's single-valued settings from the root table into plan_, each in its own
// Entry so that a problem with one key does not stop the next from being read. Header has to run
// before the checks that use its results: UserData compares showUserData with the values collected
// in userDataValues_, and the compression check needs the format already read. LogFolder warns
// when its key is absent, since a package without that folder is still accepted.
bool IsBlank(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

}  // namespace

void ManifestParser::Header() {
  auto& h = plan_.header;
  Entry([&] {
    h.title = TextOf(root_, "title", "the manifest", true);
    if (IsBlank(h.title))
      Fail(*root_.get("title"), "\"title\" is empty; the wizard shows it in every caption");
    plan_.product.title = plan_.product.name = h.title;
  });
  Entry([&] {
    const toml::node* n = root_.get("version");
    // Without the key, plan_.product.version keeps what it held; a key that is present but blank
    // is an error.
    if (n == nullptr) return;
    std::u16string version = TextOf(root_, "version", "the manifest", true);
    if (IsBlank(version)) Fail(*n, "\"version\" is empty");
    plan_.product.version = std::move(version);
  });
  Entry([&] {
    const auto icon = String(root_, "icon", "the manifest");
    if (!icon) return;
    const toml::node& where = *root_.get("icon");
    h.icon = ReadSource(where, *icon, false);
    try {
      // The icon group is built into a list that is then dropped. This makes an unusable icon fail
      // here, where the message can point at the manifest's "icon" key.
      ResourceList scratch;
      SetIconGroup(scratch, MakeName(u"MAINICON"), h.icon);
    } catch (const PeError& e) {
      Fail(where, "\"" + *icon + "\" is not a usable icon: " + e.what());
    }
  });
  Entry([&] { h.showUserData = Bool(root_, "show_user_data").value_or(false) ? 1 : 0; });
  Entry([&] { plan_.protectInstallFolder = Bool(root_, "protect_install_folder").value_or(true); });
  Entry([&] { plan_.languageDialog = Bool(root_, "language_dialog").value_or(false); });
  Entry([&] {
    const toml::node* n = root_.get("format");
    if (n == nullptr) return;
    const auto* number = n->as_integer();
    if (number == nullptr || (number->get() != 1 && number->get() != 2)) {
      Fail(*n, "\"format\" is 1 (the first package format, zlib only) or 2 (the default)");
    }
    plan_.format = static_cast<int>(number->get());
  });
  Entry([&] {
    const auto codec = String(root_, "compression", "the manifest");
    if (!codec) return;
    const toml::node& where = *root_.get("compression");
    if (*codec == "lzma") {
      plan_.codec = package::Codec::Lzma;
    } else if (*codec == "zlib") {
      plan_.codec = package::Codec::Zlib;
    } else {
      Fail(where, "\"compression\" is \"lzma\" (the default) or \"zlib\", not \"" + *codec + "\"");
    }
    // Relies on plan_.format, so the "format" entry must stay above this one.
    if (plan_.format == 1 && plan_.codec != package::Codec::Zlib) {
      Fail(where, "format 1 is compressed with zlib only; \"compression\" = \"lzma\" needs format 2");
    }
  });
  Entry([&] {
    h.defaultFolder = TextOf(root_, "default_folder", "the manifest", false);
    const toml::node* n = root_.get("default_folder");
    // An absent key and a blank one both give an empty folder; only the key's presence tells the
    // accepted case from the mistake.
    if (n != nullptr && IsBlank(h.defaultFolder)) {
      Fail(*n, "\"default_folder\" is empty; leave it out to let the user type the folder");
    }
  });
}

// The wizard asks for a full name and organisation only with show_user_data = true; a
// value that writes them otherwise writes what nobody typed.
void ManifestParser::UserData() {
  const toml::node* asked = root_.get("show_user_data");
  if (plan_.header.showUserData != 0 && userDataValues_.empty()) {
    // Header sets showUserData to 1 only if the key is present and true, so asked is not null
    // here.
    Warn(*asked,
         "show_user_data = true asks for a full name and organisation that no [[value]] writes "
         "(kind user_name or organization)");
  }
  if (plan_.header.showUserData == 0) {
    for (const toml::node* kind : userDataValues_) {
      Warn(*kind,
           "this value writes what the user types for name or organisation, but the wizard asks only with "
           "show_user_data = true");
    }
  }
}

void ManifestParser::LogFolder() {
  const toml::node* n = root_.get("log_folder");
  if (n == nullptr) {
    // There is no key to point at, so the warning takes the position of the root table.
    Warn(root_.source(),
         "no \"log_folder\": the setup saves no uninstall log, so the product cannot be removed");
    return;
  }
  Entry([&] { plan_.body.logFolder = FolderRef(*n, "log_folder"); });
}

}  // namespace instkit::builder
