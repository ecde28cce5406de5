// The manifest's [publish] table: what a package manager's listing says of the product
// beyond its entry in Windows' list of installed programs. The builder carries it to the
// setup beside the package; `instkit winget` reads it back from there.

#include "builder/manifest/manifest_parser.h"

namespace instkit::builder {
namespace {

// Characters of a text, as a listing counts them (code points).
std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

Result<> CheckPackageIdentifier(std::string_view identifier) {
  if (identifier.size() > 128) return Problem{"is longer than 128 characters"};
  std::size_t parts = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = identifier.find('.', start);
    const std::string_view part =
        identifier.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    ++parts;
    if (part.empty()) return Problem{"has an empty part (PUBLISHER.NAME, parts separated by one dot)"};
    if (Characters(part) > 32) return Problem{"has a part longer than 32 characters"};
    for (const char c : part) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || std::string_view(" \\/:*?\"<>|").find(c) != std::string_view::npos)
        return Problem{"holds a blank, a control character or one of \\ / : * ? \" < > |"};
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts < 2 || parts > 8) return Problem{"is not PUBLISHER.NAME (2 to 8 parts separated by dots)"};
  return {};
}

void ManifestParser::Publish() {
  const toml::node* node = root_.get("publish");
  if (node == nullptr) return;
  Entry([&] {
    const toml::table& t = Table(*node, "publish");
    CheckKeys(t, {"identifier", "license", "short_description"}, "[publish]");
    const toml::node* uninstall = root_.get("uninstall");
    if (uninstall == nullptr)
      Fail(t, "[publish] describes the product an [uninstall] table registers: add [uninstall]");
    PublishInfo publish;
    // A text of from..to characters; an error at the key otherwise, and reading goes on.
    auto text = [&](std::string_view key, std::size_t from, std::size_t to, bool required) {
      const std::optional<std::string> value = String(t, key, "[publish]", required);
      if (!value) return std::string();
      const std::size_t n = Characters(*value);
      if (n < from || n > to)
        Error(*t.get(key), "\"" + std::string(key) + "\" holds " + std::to_string(n) + " characters; from " +
                               std::to_string(from) + " to " + std::to_string(to) + " are allowed");
      return *value;
    };
    publish.license = text("license", 3, 512, true);
    publish.shortDescription = text("short_description", 3, 256, true);
    publish.identifier = text("identifier", 1, 128, false);
    if (!publish.identifier.empty()) {
      if (const Result<> checked = CheckPackageIdentifier(publish.identifier); !checked)
        Error(*t.get("identifier"),
              "\"identifier\" \"" + publish.identifier + "\" " + checked.problem().text);
    } else if (const auto* table = uninstall->as_table()) {
      // Without one, the listing takes the product's id, which must then be one.
      const auto* id = table->get("id") ? table->get("id")->as_string() : nullptr;
      if (id != nullptr && !CheckPackageIdentifier(id->get()))
        Error(t, "the [uninstall] id \"" + id->get() +
                     "\" is no package identifier (PUBLISHER.NAME): add \"identifier\" to [publish]");
    }
    plan_.publish = std::move(publish);
  });
}

}  // namespace instkit::builder
