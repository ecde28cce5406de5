/*
 * Turns the result of a package check into one line of JSON, or a failure into a short error
 * object. PackageJson opens the root object and threads a single JsonWriter through the helpers
 * above it, so the order of the calls is the order of the members. Each helper must close whatever
 * it opens, because the writer keeps one shared nesting stack. Optional parts are left out rather
 * than written as null or as an empty list. Some members are written for a setup executable only,
 * and one of these also depends on whether a product entry was found earlier.
 */
#include "builder/json_report.h"

#include "base/text.h"
#include "builder/json_writer.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"
#include "builder/product_entry.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "builder/signing.h"
#include "package/registry_items.h"
#include "platform/platform.h"
#include "program/exit_codes.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

// Format 2's registry items: each kind a list, left out when the package has none.
void WriteRegistryItems(JsonWriter& w, const package::RegistryItems& items) {
  if (!items.values.empty()) {
    w.Key("typed_values").BeginArray();
    for (const package::TypedValue& v : items.values) {
      w.BeginObject().Key("key").Number(std::uint64_t{v.key}).Key("name").String(v.name);
      // The lookup result is dereferenced unchecked, so v.kind must be a kind that FindTypedKind
      // knows.
      w.Key("type").String(platform::RegistryTypeName(package::FindTypedKind(v.kind)->registryType));
      w.EndObject();
    }
    w.EndArray();
  }
  if (!items.paths.empty()) {
    w.Key("path_entries").BeginArray();
    for (const package::PathEntry& e : items.paths) {
      w.BeginObject().Key("folder").Number(std::uint64_t{e.folder});
      w.Key("position").String(e.prepend ? "prepend" : "append").EndObject();
    }
    w.EndArray();
  }
  if (!items.fileTypes.empty()) {
    w.Key("file_types").BeginArray();
    for (const package::FileType& t : items.fileTypes) {
      w.BeginObject().Key("extension").String(t.extension).Key("prog_id").String(t.progId);
      w.Key("description").String(t.description).Key("open").Number(std::uint64_t{t.open});
      w.Key("arguments").String(t.arguments);
      // kNoFileNumber marks a file type without an icon; the member is then dropped so that the
      // marker never shows up as a file number.
      if (t.icon != package::kNoFileNumber) w.Key("icon").Number(std::uint64_t{t.icon});
      w.EndObject();
    }
    w.EndArray();
  }
  if (!items.urlProtocols.empty()) {
    w.Key("url_protocols").BeginArray();
    for (const package::UrlProtocol& u : items.urlProtocols) {
      w.BeginObject().Key("scheme").String(u.scheme).Key("description").String(u.description);
      w.Key("open").Number(std::uint64_t{u.open}).Key("arguments").String(u.arguments).EndObject();
    }
    w.EndArray();
  }
}

// The keys in the 32-bit registry view, by table index; left out when there are none.
void WriteKeyViews(JsonWriter& w, const package::PackageBody& body) {
  bool any = false;
  for (std::size_t k = 0; k < body.keys.size(); ++k) {
    if (body.keys[k].view32 == 0) continue;
    // The array is opened by the first match and not before the loop, so a package without such
    // keys gets no member at all. The same flag tells the end of the function whether there is an
    // array to close.
    if (!any) w.Key("keys_32bit_view").BeginArray();
    any = true;
    // Key numbers count the root keys first: body.keys[0] is written as kRootKeyCount, not as 0.
    w.Number(std::uint64_t{k + kRootKeyCount});
  }
  if (any) w.EndArray();
}

// What the setup understands on its command line, for a deployment system to call it
// with (README, "Command line of setup.exe").
struct SwitchDoc {
  const char* name;
  const char* form;
};
constexpr SwitchDoc kSwitches[] = {
    {"silent", "/S"},
    {"folder", "/DIR=\"PATH\""},
    {"user_name", "/NAME=\"NAME\""},
    {"organization", "/ORG=\"ORGANIZATION\""},
    {"language", "/LANG=ru|en"},
    {"log", "/LOG=\"FILE\""},
    {"run", "/RUN"},
};

// The shortcuts' properties beyond format 1's (only those that have any, by index) and
// the program the last page offers to start.
void WriteShellItems(JsonWriter& w, const package::PackageBody& body) {
  bool any = false;
  for (std::size_t k = 0; k < body.shortcuts.size(); ++k) {
    const package::ShortcutDetails& d = body.shortcuts[k].details;
    // Skipped shortcuts still count: if 0 and 1 are plain and 2 is not, the array has one object,
    // whose "shortcut" is 2.
    if (d.IsPlain()) continue;
    if (!any) w.Key("shortcut_details").BeginArray();
    any = true;
    w.BeginObject();
    w.Key("shortcut").Number(std::uint64_t{k});
    if (!d.arguments.empty()) w.Key("arguments").String(d.arguments);
    if (d.workingFolder != package::kNoFolder) w.Key("working_folder").Number(std::uint64_t{d.workingFolder});
    if (d.icon != package::kNoFile) {
      w.Key("icon_file").Number(std::uint64_t{d.icon});
      // Cast to pick the signed overload of Number, which keeps a negative index negative.
      w.Key("icon_index").Number(static_cast<std::int64_t>(d.iconIndex));
    }
    if (!d.description.empty()) w.Key("description").String(d.description);
    // A value that is neither Minimized nor Maximized is reported as "normal".
    w.Key("show").String(d.show == static_cast<std::uint8_t>(package::ShowCommand::Minimized)   ? "minimized"
                         : d.show == static_cast<std::uint8_t>(package::ShowCommand::Maximized) ? "maximized"
                                                                                                : "normal");
    if (!d.appId.empty()) w.Key("app_id").String(d.appId);
    w.EndObject();
  }
  if (any) w.EndArray();
  // The names in the package's other languages, by shortcut index (format 2 only).
  any = false;
  // The list is flat: a shortcut named in two further languages gives two objects with the same
  // "shortcut" number. The flag was reset above because this is a second array with its own
  // opening.
  for (std::size_t k = 0; k < body.shortcuts.size(); ++k) {
    for (const package::LanguageVariant& l : body.shortcuts[k].languages) {
      if (!any) w.Key("shortcut_names").BeginArray();
      any = true;
      w.BeginObject();
      w.Key("shortcut").Number(std::uint64_t{k});
      w.Key("language").String(l.language);
      w.Key("name").String(l.variant.name);
      w.EndObject();
    }
  }
  if (any) w.EndArray();
  if (body.finish) {
    const package::FinishRun& f = *body.finish;
    w.Key("finish").BeginObject();
    w.Key("file").Number(std::uint64_t{f.file});
    // at() throws for a file number beyond the table instead of reading past its end.
    w.Key("name").String(body.files.at(f.file).name);
    w.Key("arguments").String(f.arguments);
    w.Key("checked").Bool(f.checked != 0);
    w.Key("text").BeginObject();
    // Key takes UTF-8 only, so the language code is converted here, while String has an overload
    // for UTF-16 text.
    for (const package::FinishText& t : f.texts) w.Key(Utf16ToUtf8(t.language)).String(t.text);
    w.EndObject();
    w.EndObject();
  }
}

// Gives Number an exact std::uint64_t. Where std::size_t is a different type, passing it directly
// would be ambiguous between the signed and unsigned overloads.
std::uint64_t Count(std::size_t n) { return n; }

void WriteSilentInstall(JsonWriter& w) {
  w.Key("silent_install").BeginObject();
  w.Key("switches").BeginObject();
  for (const SwitchDoc& s : kSwitches) w.Key(s.name).String(s.form);
  w.EndObject();
  w.Key("exit_codes").BeginObject();
  // JSON member names must be strings, so an exit code of 1 becomes the name "1".
  for (const ExitCodeText& e : kSetupExitTexts) w.Key(std::to_string(e.code)).String(e.meaning);
  // The restart code is kept apart from kSetupExitTexts and is therefore added by hand; a reader
  // of the report sees it as one more entry of the same object.
  w.Key(std::to_string(kSetupRestartNeededText.code)).String(kSetupRestartNeededText.meaning);
  w.EndObject();
  w.EndObject();
}

// The product's entry in Windows' list of installed programs (FindProductEntry).
// Returns whether there was one.
bool WriteUninstallEntry(JsonWriter& w, const package::PackageBody& body) {
  const std::optional<ProductEntry> entry = FindProductEntry(body);
  if (!entry) return false;
  w.Key("uninstall").BeginObject();
  w.Key("id").String(entry->id);
  w.Key("scope").String(entry->scope);
  // The pairs hold references into entry, so nothing is copied and entry must outlive the loop.
  // The first element spells out the pair type, which the plain braces after it are converted to.
  for (const auto& [member, value] : {std::pair<const char*, const std::optional<std::u16string>&>{
                                          "display_name", entry->displayName},
                                      {"version", entry->version},
                                      {"publisher", entry->publisher}}) {
    if (value) w.Key(member).String(*value);
  }
  w.EndObject();
  return true;
}

}  // namespace

// input.check must point to the result of a check that passed: it is dereferenced at once, and
// "ok" is written as true without a test. Failures go through ErrorJson instead.
std::string PackageJson(const PackageReportInput& input) {
  const package::PackageCheck& c = *input.check;
  const package::PackageHeader& h = c.header;
  const bool isSetup = LooksLikeExecutable(input.fileBytes);
  JsonWriter w;
  w.BeginObject();
  w.Key("file").String(input.file);
  w.Key("kind").String(isSetup ? "setup" : "package");
  w.Key("size").Number(Count(input.fileBytes.size()));
  w.Key("sha256").String(Sha256Hex(input.fileBytes));
  w.Key("ok").Bool(true);
  w.Key("package").BeginObject();
  w.Key("size").Number(c.packageSize);
  w.Key("compressed_size").Number(Count(input.compressedSize));
  // A non-null package2 is what marks format 2 here; the header of the check is not asked.
  if (const package::Package2* p = input.package2) {
    w.Key("format").Number(std::uint64_t{2});
    w.Key("codec").String(package::CodecName(p->head.codec));
    w.Key("data_size").Number(p->head.dataSize);
    w.Key("chunks").Number(Count(p->head.chunks.size()));
    std::size_t shared = 0;
    // A file is shared when the object holding its bytes was first brought in by another file.
    // With fileObject {0, 1, 0} and first files 0 and 1 for the two objects, only file 2 differs
    // from its object's firstFile, so the count is 1. Files marked kNoObject have no object to
    // look up and must be skipped before the index is used.
    for (std::size_t j = 0; j < p->tables.fileObject.size(); ++j) {
      const std::uint32_t o = p->tables.fileObject[j];
      if (o != package::kNoObject && p->tables.objects[o].firstFile != j) ++shared;
    }
    w.Key("shared_files").Number(Count(shared));
  } else {
    w.Key("format").Number(std::uint64_t{1});
    w.Key("codec").String("zlib");
  }
  w.EndObject();

  w.Key("header").BeginObject();
  w.Key("title").String(h.title);
  w.Key("default_folder").String(h.defaultFolder);
  w.Key("show_user_data").Bool(h.showUserData != 0);
  // Slot 0 is Russian and slot 1 English, for the welcome texts and the licenses alike; the
  // manifest parser fills them in that order.
  w.Key("welcome").BeginObject().Key("ru").String(h.welcome[0]).Key("en").String(h.welcome[1]).EndObject();
  w.Key("license_bytes")
      .BeginObject()
      .Key("ru")
      .Number(Count(h.license[0].size()))
      .Key("en")
      .Number(Count(h.license[1].size()))
      .EndObject();
  w.Key("icon_bytes").Number(Count(h.icon.size()));
  // The languages the setup speaks: the package's catalogs, or the built-in two.
  w.Key("languages").BeginArray();
  // The built-in pair is listed only when the package brings no catalogs; in that case the loop
  // after it has nothing to do.
  if (h.languages.empty()) {
    for (const char* code : {"ru", "en"}) {
      w.BeginObject().Key("code").String(code).Key("built_in").Bool(true).EndObject();
    }
  }
  for (const package::PackageLanguage& l : h.languages) {
    w.BeginObject()
        .Key("code")
        .String(l.catalog.code)
        .Key("name")
        .String(l.catalog.nativeName)
        .Key("right_to_left")
        .Bool(l.catalog.rightToLeft)
        .Key("built_in")
        .Bool(false)
        .Key("welcome")
        .String(l.welcome)
        .Key("license_bytes")
        .Number(Count(l.license.size()))
        .EndObject();
  }
  w.EndArray();
  w.EndObject();

  w.Key("counts").BeginObject();
  w.Key("folders").Number(Count(c.body.folders.size()));
  w.Key("files").Number(Count(c.body.files.size()));
  w.Key("keys").Number(Count(c.body.keys.size()));
  w.Key("values").Number(Count(c.body.values.size()));
  w.Key("shortcuts").Number(Count(c.body.shortcuts.size()));
  w.EndObject();
  WriteRegistryItems(w, c.body.items);
  WriteKeyViews(w, c.body);
  w.Key("total_size").Number(h.totalSize);
  w.Key("uninstall_log").Bool(c.body.logFolder.has_value());
  WriteShellItems(w, c.body);
  // Kept for the setup part below, where only a product has a downgrade rule to report.
  const bool product = WriteUninstallEntry(w, c.body);

  if (isSetup) {
    // A product's setup refuses to replace a newer installed version unless its options
    // allow it; the rule travels beside the package, so only a setup has one.
    if (product) {
      const auto options = FindSetupOptions(input.fileBytes);
      // A setup without an options block is decoded from an empty list, so the default for
      // allowDowngrade comes from DecodeSetupOptions and is not repeated here.
      const bool allow =
          package::DecodeSetupOptions(options ? *options : std::vector<std::uint8_t>{}).allowDowngrade;
      w.Key("downgrade").String(allow ? "allow" : "refuse");
    }
    w.Key("signed").Bool(IsSigned(input.fileBytes));
    // Left out when no level is found, so a reader must treat the member as optional.
    if (const auto level = RequestedExecutionLevel(input.fileBytes)) w.Key("execution_level").String(*level);
    WriteSilentInstall(w);
  }
  w.EndObject();
  return w.Text();
}

// The optional itself is tested and not its value, so a fault at offset 0 is still reported with
// "offset": 0.
std::string ErrorJson(std::string_view file, std::string_view message, std::optional<std::uint64_t> offset) {
  JsonWriter w;
  w.BeginObject();
  if (!file.empty()) w.Key("file").String(file);
  w.Key("ok").Bool(false);
  w.Key("error").String(message);
  if (offset) w.Key("offset").Number(*offset);
  w.EndObject();
  return w.Text();
}

}  // namespace instkit::builder
