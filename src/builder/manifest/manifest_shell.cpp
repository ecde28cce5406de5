// The manifest's shell items beyond format 1's: a shortcut's properties and the program
// the last page offers to start ([finish]). Both need package format 2.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"

namespace instkit::builder {
namespace {

// The keys of [[shortcut]] that only format 2 stores.
constexpr std::string_view kDetailKeys[] = {"arguments",   "working_folder", "icon",  "icon_index",
                                            "description", "show",           "app_id"};

}  // namespace

package::ShortcutDetails ManifestParser::ShortcutDetailsOf(const toml::table& t) {
  package::ShortcutDetails d;
  // Runs before any value is read, so a format 1 manifest is told about the format and not about a
  // bad value. Fail does not return, so only the first key found, in the order of kDetailKeys, is
  // reported for a shortcut.
  for (const std::string_view key : kDetailKeys) {
    if (t.contains(key) && plan_.format == 1) {
      Fail(*t.get(key), "shortcut \"" + std::string(key) + "\" needs package format 2 (format = 1 is set)");
    }
  }
  d.arguments = TextOf(t, "arguments", "[[shortcut]]", false);
  if (const toml::node* n = t.get("working_folder")) d.workingFolder = FolderRef(*n, "working_folder");
  if (const toml::node* n = t.get("icon")) {
    if (!n->is_string()) Fail(*n, "\"icon\" must be a file id (a text)");
    d.icon = static_cast<std::uint32_t>(FileRef(*n));
  }
  // TOML integers have 64 bits, so the range is tested before the cast below narrows the number:
  // 2147483648 is refused, while -5 passes. The null test has to come first, as a text or a
  // fraction gives no integer to read.
  if (const toml::node* n = t.get("icon_index")) {
    const auto* number = n->as_integer();
    if (number == nullptr || number->get() < INT32_MIN || number->get() > INT32_MAX) {
      Fail(*n, "\"icon_index\" must be a whole number that fits in 32 bits");
    }
    if (!t.contains("icon")) Fail(*n, "\"icon_index\" needs \"icon\" (the file that holds the icon)");
    d.iconIndex = static_cast<std::int32_t>(number->get());
  }
  d.description = TextOf(t, "description", "[[shortcut]]", false);
  // Counted in UTF-16 units, so a character outside the basic plane takes two: 130 emoji make 260
  // and are refused.
  if (d.description.size() > 259)
    Fail(*t.get("description"), "\"description\" is longer than 259 characters");
  // Without the key, d.show keeps the default of ShortcutDetails. The match is exact, so "Normal"
  // is refused.
  if (const auto show = String(t, "show", "[[shortcut]]")) {
    if (*show == "normal") {
      d.show = static_cast<std::uint8_t>(package::ShowCommand::Normal);
    } else if (*show == "minimized") {
      d.show = static_cast<std::uint8_t>(package::ShowCommand::Minimized);
    } else if (*show == "maximized") {
      d.show = static_cast<std::uint8_t>(package::ShowCommand::Maximized);
    } else {
      Fail(*t.get("show"), "\"show\" is \"normal\", \"minimized\" or \"maximized\"");
    }
  }
  d.appId = TextOf(t, "app_id", "[[shortcut]]", false);
  // Testing for the key keeps a missing app_id apart from app_id = "": the first passes, the
  // second is refused. The message spells out the limit, so it must change along with
  // kMaxAppIdLength.
  if (t.contains("app_id") && (d.appId.empty() || d.appId.size() > package::kMaxAppIdLength ||
                               d.appId.find(u' ') != std::u16string::npos)) {
    Fail(*t.get("app_id"), "\"app_id\" is 1 to 128 characters without a space");
  }
  return d;
}

// Fills a local FinishRun and moves it into the plan as the last step, so a table that fails at
// any check leaves plan_.body.finish as it was.
void ManifestParser::Finish() {
  const toml::node* node = root_.get("finish");
  if (node == nullptr) return;
  Entry([&] {
    const toml::table& t = Table(*node, "finish");
    if (plan_.format == 1) Fail(t, "[finish] needs package format 2 (format = 1 is set)");
    CheckKeys(t, {"run", "arguments", "checked", "text"}, "[finish]");
    package::FinishRun finish;
    const toml::node* run = Get(t, "run", true, "[finish]");
    if (!run->is_string()) Fail(*run, "\"run\" must be a file id (a text)");
    finish.file = static_cast<std::uint32_t>(FileRef(*run));
    finish.arguments = TextOf(t, "arguments", "[finish]", false);
    // The box starts ticked unless the manifest says checked = false.
    finish.checked = Bool(t, "checked").value_or(true) ? 1 : 0;
    const toml::table& texts = Table(*Get(t, "text", true, "[finish]"), "text");
    // toml++ keeps a table sorted by key, so the texts are stored in the order of their tags, not
    // the manifest's. TOML forbids duplicate keys, so a language comes at most once.
    for (const auto& [key, value] : texts) {
      const std::string language(key.str());
      // The size test guards the two index reads. Only the form counts: "EN" and "en-US" fail,
      // "zz" passes.
      const bool tag = language.size() == 2 && language[0] >= 'a' && language[0] <= 'z' &&
                       language[1] >= 'a' && language[1] <= 'z';
      if (!tag) Fail(value, "a [finish] text's key is a language's two-letter tag (\"en\", \"ru\")");
      const auto text = value.as_string();
      if (text == nullptr || text->get().empty())
        Fail(value, "the [finish] text \"" + language + "\" is empty");
      finish.texts.push_back({Utf8ToUtf16(language), Text(text->get(), value, "[finish] text")});
    }
    // An empty table never enters the loop, so it is caught here.
    if (finish.texts.empty()) Fail(texts, "[finish] text names no language");
    plan_.body.finish = std::move(finish);
  });
}

}  // namespace instkit::builder
