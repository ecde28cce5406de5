// The manifest's registry items of package format 2: values of every registry type
// ([[value]] with kind expand_text, multi_text, dword, qword or binary), [[path]],
// [[file_type]] and [[url_protocol]].

#include <limits>

#include "base/name_rules.h"
#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "package/registry_items.h"

namespace instkit::builder {
namespace {

// Turns the manifest's typed values, Path entries, file types and URL protocols into entries of
// plan_.body.items, which need package format 2. PathEntries, FileTypes and UrlProtocols work
// alike: they fetch their tables, fill a local entry from each, check it against those already
// accepted and append it last, so a failed table leaves nothing behind. TypedValue does the same
// for one value whose kind is already known. Folder ids inside texts become indexes through
// FolderNames, so the folders must have been read before. HexDigit returns -1 for a character that
// is no hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Depends on plan_.format, so the header must be read before any item that calls this.
void ManifestParser::NeedsFormat2(const toml::node& where, std::string_view what) const {
  if (plan_.format != 2) Fail(where, std::string(what) + " needs package format 2 (\"format\" = 2)");
}

// "{id}" of a folder becomes "{N}", its index; "{{" stays as it is (one "{").
std::u16string ManifestParser::FolderNames(const toml::node& where, const std::string& utf8) const {
  // Example: if the folder "app" has index 0, "{app}\bin" becomes "{0}\bin". A "}" outside a
  // reference is copied like any other character.
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '{') {
      out.push_back(utf8[i]);
      continue;
    }
    if (i + 1 < utf8.size() && utf8[i + 1] == '{') {
      out += "{{";
      // Steps over the second brace, which would otherwise be taken as the start of a reference.
      // In "{{{app}" the first two braces are the escape and the third opens the reference.
      ++i;
      continue;
    }
    const std::size_t end = utf8.find('}', i);
    if (end == std::string::npos) Fail(where, "a \"{\" without its \"}\" (\"{{\" stands for \"{\")");
    const std::string id = utf8.substr(i + 1, end - i - 1);
    const auto found = folderIds_.find(id);
    if (found == folderIds_.end()) {
      // The id may belong to a folder that was itself refused, or the whole folder section may
      // have failed. The cause lies there, so this entry is dropped without a second message.
      if (failedFolders_.count(id) || folderSectionFailed_) SkipSilently();
      Fail(where, "unknown folder \"" + id + "\" in \"{" + id + "}\"");
    }
    out += "{" + std::to_string(found->second) + "}";
    // Leaves i on the "}", and the loop's own increment moves past it.
    i = end;
  }
  return Text(out, where, "text");
}

// The caller sets v.kind to a kind FindTypedKind knows, as its result is dereferenced at once. v
// is a local copy that reaches the plan only at the end, so a failure on the way adds nothing.
void ManifestParser::TypedValue(const toml::table& t, package::TypedValue v, const toml::node& kindNode) {
  NeedsFormat2(kindNode, "kind \"" + std::string(package::FindTypedKind(v.kind)->manifestName) + "\"");
  CheckKeys(t, {"key", "name", "kind", "text", "texts", "number", "data"}, "[[value]]");
  const auto kind = static_cast<package::TypedKind>(v.kind);
  // Requires the key if the kind wants it and refuses it if not. After the four calls just the
  // node that fits the kind is non-null: a dword leaves number set and text, texts and data null,
  // so one of the blocks below runs.
  const auto only = [&](std::string_view key, bool wanted) {
    const toml::node* n = t.get(key);
    if (wanted && n == nullptr) Fail(t, "a value of this kind needs \"" + std::string(key) + "\"");
    if (!wanted && n != nullptr) Fail(*n, "a value of this kind takes no \"" + std::string(key) + "\"");
    return n;
  };
  const toml::node* text = only("text", kind == package::TypedKind::ExpandText);
  const toml::node* texts = only("texts", kind == package::TypedKind::MultiText);
  const toml::node* number = only("number", kind == package::TypedKind::Dword || kind == package::TypedKind::Qword);
  const toml::node* data = only("data", kind == package::TypedKind::Binary);
  if (text != nullptr) {
    const auto* s = text->as_string();
    if (s == nullptr) Fail(*text, "\"text\" must be a text");
    v.text = FolderNames(*text, s->get());
  }
  if (texts != nullptr) {
    const auto* list = texts->as_array();
    if (list == nullptr) Fail(*texts, "\"texts\" must be a list of texts");
    for (const toml::node& item : *list) {
      const auto* s = item.as_string();
      if (s == nullptr) Fail(item, "\"texts\" must be a list of texts");
      // An empty text, or a NUL, would end the list the registry keeps.
      if (s->get().empty() || s->get().find('\0') != std::string::npos)
        Fail(item, "a text of \"texts\" is empty or holds a NUL, which would end the list");
      v.texts.push_back(FolderNames(item, s->get()));
    }
  }
  if (number != nullptr) {
    const auto* n = number->as_integer();
    if (n == nullptr) Fail(*number, "\"number\" must be a whole number");
    const std::int64_t value = n->get();
    if (kind == package::TypedKind::Dword) {
      // The range joins the signed and the unsigned reading of 32 bits, so a dword may be written
      // either way: -1 and 4294967295 are both accepted and store the same bits.
      if (value < std::numeric_limits<std::int32_t>::min() || value > 0xFFFFFFFFll)
        Fail(*number, "a dword is a whole number from -2147483648 to 4294967295");
      // The conversion wraps modulo 2^32: -1 becomes 4294967295 and -2147483648 becomes
      // 2147483648.
      v.number = static_cast<std::uint32_t>(value);
    } else {
      // The manifest's integer is signed, so a qword above 9223372036854775807 has to be written
      // as its negative counterpart: -1 stores 18446744073709551615.
      v.number = static_cast<std::uint64_t>(value);
    }
  }
  if (data != nullptr) {
    const auto* s = data->as_string();
    if (s == nullptr) Fail(*data, "\"data\" must be a text of hexadecimal digits");
    const std::string& hex = s->get();
    // An even length also guarantees that hex[i + 1] exists in the loop below. An empty text
    // passes and gives a value of no bytes.
    if (hex.size() % 2 != 0) Fail(*data, "\"data\" must hold two hexadecimal digits per byte");
    // Counts bytes, not digits: 1u << 20 is 1048576 bytes, or 2097152 digits.
    if (hex.size() / 2 > (1u << 20)) Fail(*data, "\"data\" holds more than 1 MiB");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]);
      const int low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) Fail(*data, "\"data\" must hold hexadecimal digits only");
      // The first digit is the high half: "1F" gives 1 * 16 + 15 = 31.
      v.data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
  }
  // Plain and typed values live in two lists but count against one limit, so both sizes are added.
  if (plan_.body.values.size() + plan_.body.items.values.size() >= kMaxEntries) Fail(t, "too many values for a package");
  plan_.body.items.values.push_back(std::move(v));
}

// If Tables fails, its Entry leaves the list empty and the loop does nothing.
void ManifestParser::PathEntries() {
  std::vector<const toml::table*> tables;
  Entry([&] { tables = Tables("path"); });
  for (const toml::table* t : tables) {
    Entry([&] {
      CheckKeys(*t, {"folder", "position"}, "[[path]]");
      NeedsFormat2(*t, "[[path]]");
      package::PathEntry e;
      // The result is dropped; the call is there to make "folder" required before FolderOf, which
      // is also handed "app", reads it.
      Get(*t, "folder", true, "[[path]]");
      e.folder = FolderOf(*t, "folder", "app");
      const std::string position = String(*t, "position", "[[path]]").value_or("append");
      if (position != "append" && position != "prepend")
        Fail(*t->get("position"), "\"position\" is \"append\" (the default) or \"prepend\"");
      e.prepend = position == "prepend" ? 1 : 0;
      // Only the folder is compared, so adding one folder once with "append" and once with
      // "prepend" is refused too.
      for (const package::PathEntry& other : plan_.body.items.paths) {
        if (other.folder == e.folder) Fail(*t, "folder \"" + FolderIdOf(e.folder) + "\" is added to the Path twice");
      }
      if (plan_.body.items.paths.size() >= kMaxEntries) Fail(*t, "too many Path entries for a package");
      plan_.body.items.paths.push_back(e);
      // Pushed right after the entry, so that pathLines_[i] is the manifest line of paths[i]. A
      // check that can fail belongs above both pushes.
      pathLines_.push_back(LineOf(*t));
    });
  }
}

// A file id of the package, from key (required unless optional).
std::uint16_t ManifestParser::FileNumber(const toml::table& t, std::string_view key, std::string_view context) const {
  // The key is always required here; a caller with an optional key, such as "icon", tests for it
  // first.
  const toml::node& n = *Get(t, key, true, context);
  if (n.as_string() == nullptr) Fail(n, "\"" + std::string(key) + "\" must be a file id (a text)");
  return static_cast<std::uint16_t>(FileRef(n));
}

// Extensions must be unique among the file types, while a prog_id used by two of them is not
// compared here.
void ManifestParser::FileTypes() {
  std::vector<const toml::table*> tables;
  Entry([&] { tables = Tables("file_type"); });
  for (const toml::table* t : tables) {
    Entry([&] {
      CheckKeys(*t, {"extension", "prog_id", "description", "icon", "open", "arguments"}, "[[file_type]]");
      NeedsFormat2(*t, "[[file_type]]");
      package::FileType f;
      // The node is fetched besides the text so that a refusal, or a duplicate found later, points
      // at the "extension" key instead of the whole table.
      const toml::node& extNode = *Get(*t, "extension", true, "[[file_type]]");
      f.extension = TextOf(*t, "extension", "[[file_type]]", true);
      if (const Result<> ok = package::CheckExtension(f.extension); !ok)
        Fail(extNode, "\"extension\" is refused: " + ok.problem().text);
      const toml::node& progNode = *Get(*t, "prog_id", true, "[[file_type]]");
      f.progId = TextOf(*t, "prog_id", "[[file_type]]", true);
      if (const Result<> ok = package::CheckProgId(f.progId); !ok)
        Fail(progNode, "\"prog_id\" is refused: " + ok.problem().text);
      f.description = TextOf(*t, "description", "[[file_type]]", false);
      // Without the key, f.icon keeps the initial value of package::FileType.
      if (t->get("icon") != nullptr) f.icon = FileNumber(*t, "icon", "[[file_type]]");
      f.open = FileNumber(*t, "open", "[[file_type]]");
      // The default is "%1" with its quotes, so that a file path with spaces reaches the program
      // as one argument.
      f.arguments = t->get("arguments") != nullptr ? TextOf(*t, "arguments", "[[file_type]]", false) : u"\"%1\"";
      for (const package::FileType& other : plan_.body.items.fileTypes) {
        // Case is ignored because Windows registry key names ignore it: two spellings that differ
        // only in case would land on the same key.
        if (SameNameIgnoringCase(other.extension, f.extension))
          Fail(extNode, "extension \"" + Utf16ToUtf8(f.extension) + "\" has two file types");
      }
      if (plan_.body.items.fileTypes.size() >= kMaxEntries) Fail(*t, "too many file types for a package");
      plan_.body.items.fileTypes.push_back(std::move(f));
      // Keeps fileTypeLines_ parallel to fileTypes, as pathLines_ is to paths.
      fileTypeLines_.push_back(LineOf(*t));
    });
  }
}

// Follows the steps of FileTypes, with the scheme as the unique name and no icon. The order
// matters in the same way: each check comes before the two pushes at the end.
void ManifestParser::UrlProtocols() {
  std::vector<const toml::table*> tables;
  Entry([&] { tables = Tables("url_protocol"); });
  for (const toml::table* t : tables) {
    Entry([&] {
      CheckKeys(*t, {"scheme", "description", "open", "arguments"}, "[[url_protocol]]");
      NeedsFormat2(*t, "[[url_protocol]]");
      package::UrlProtocol p;
      const toml::node& schemeNode = *Get(*t, "scheme", true, "[[url_protocol]]");
      p.scheme = TextOf(*t, "scheme", "[[url_protocol]]", true);
      if (const Result<> ok = package::CheckSchemeName(p.scheme); !ok)
        Fail(schemeNode, "\"scheme\" is refused: " + ok.problem().text);
      p.description = TextOf(*t, "description", "[[url_protocol]]", false);
      p.open = FileNumber(*t, "open", "[[url_protocol]]");
      p.arguments = t->get("arguments") != nullptr ? TextOf(*t, "arguments", "[[url_protocol]]", false) : u"\"%1\"";
      // The new scheme is compared with the accepted ones only, so a table that failed earlier
      // does not block a later one with the same scheme.
      for (const package::UrlProtocol& other : plan_.body.items.urlProtocols) {
        if (SameNameIgnoringCase(other.scheme, p.scheme))
          Fail(schemeNode, "scheme \"" + Utf16ToUtf8(p.scheme) + "\" is registered twice");
      }
      if (plan_.body.items.urlProtocols.size() >= kMaxEntries) Fail(*t, "too many URL protocols for a package");
      plan_.body.items.urlProtocols.push_back(std::move(p));
      urlProtocolLines_.push_back(LineOf(*t));
    });
  }
}

}  // namespace instkit::builder
