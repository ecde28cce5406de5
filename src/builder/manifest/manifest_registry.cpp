// The manifest's registry keys and values.

#include <algorithm>

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "package/registry_items.h"
#include "package/value_kind.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

// Turns the manifest's key and value tables into plan_.body, the package's own lists. Keys gives
// each declared key an index after those of the registry roots and stores it under its id in
// keyIds_; Value finds it there through KeyRef, so Keys has to run before Values. Keys also builds
// a case-folded full path for each key, which OneValueOfName uses to recognise one registry key
// behind two declarations. A faulty entry is left out and reading goes on, while the ids of failed
// keys are kept so that what refers to them is dropped without a second report.
std::string RootList() {
  std::string list;
  for (const RootKey& root : kRootKeys) {
    list += (list.empty() ? "" : ", ") + std::string(root.name) + " (" + std::string(root.abbreviation) + ")";
  }
  return list;
}

// Plain and typed kinds are both listed, since either is a valid "kind". Each name brings its own
// comma, so the closing "or 0 to 255" reads on as the last choice.
std::string KindList() {
  std::string list;
  for (const auto& kind : package::kValueKinds) list += std::string(kind.manifestName) + ", ";
  for (const auto& kind : package::kTypedKinds) list += std::string(kind.manifestName) + ", ";
  return list + "or 0 to 255";
}

// A name that starts like a root ("HKEY_...", "hklm") is taken for a root.
bool LooksLikeRoot(std::string_view name) {
  // Only picks the error message once the lookup in KeyRef has failed: a declared key whose id
  // starts with "HK" still resolves.
  return name.size() >= 2 && (name[0] == 'H' || name[0] == 'h') && (name[1] == 'K' || name[1] == 'k');
}

}  // namespace

// The index returned counts the roots first: below kRootKeyCount it is a root, otherwise
// kRootKeyCount plus the position in plan_.body.keys.
std::uint16_t ManifestParser::KeyRef(const toml::node& n, const std::string& name) const {
  if (const auto found = keyIds_.find(name); found != keyIds_.end()) return found->second;
  // Comes before the two messages, so a name whose declaration already failed is not reported
  // again as unknown.
  if (failedKeys_.count(name) || keySectionFailed_) SkipSilently();
  if (LooksLikeRoot(name)) Fail(n, "unknown registry root \"" + name + "\"; the roots are " + RootList());
  Fail(n, "unknown key \"" + name + "\"");
}

void ManifestParser::Keys() {
  // The roots go in before any declaration is read, so a key that takes a root's name or
  // abbreviation as its id is refused as declared twice.
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    keyIds_[std::string(kRootKeys[i].name)] = static_cast<std::uint16_t>(i);
    keyIds_[std::string(kRootKeys[i].abbreviation)] = static_cast<std::uint16_t>(i);
  }
  std::vector<Decl> decls;
  std::map<std::string, std::size_t> byId;
  std::vector<const toml::table*> tables;
  // On failure tables stays empty, and the flag makes KeyRef skip every name but a root's in
  // silence.
  keySectionFailed_ = !Entry([&] { tables = Tables("key"); });
  for (const toml::table* t : tables) {
    CheckKeys(*t, {"id", "parent", "path", "remove", "view"}, "[[key]]");
    Entry([&] {
      Decl d{t, *String(*t, "id", "[[key]]", true), {}, {}};
      CheckId(*t->get("id"), d.id, "key");
      if (keyIds_.count(d.id) || byId.count(d.id))
        Fail(*t->get("id"), "key \"" + d.id + "\" is declared twice");
      // The id is known by now, so it is noted as failed before the entry is left out; values and
      // child keys naming it are then skipped silently.
      try {
        d.parent = String(*t, "parent", "[[key]]").value_or("HKEY_CURRENT_USER");
      } catch (const SkipEntry&) {
        failedKeys_.insert(d.id);
        throw;
      }
      // The index is taken before the push, so it is the position the declaration is about to get;
      // d is moved from on the next line.
      byId[d.id] = decls.size();
      decls.push_back(std::move(d));
    });
  }
  // A parent is already in keyIds_ and plan_.body.keys when its child is added, which the lookups
  // of the parent's view and path below rely on.
  ParentsFirst(decls, byId, "key", failedKeys_, [&](Decl& d) {
    const toml::node* parentNode = d.table->get("parent");
    const std::uint16_t parent = KeyRef(parentNode ? *parentNode : *d.table, d.parent);
    const toml::node& pathNode = *Get(*d.table, "path", true, "[[key]]");
    const auto pathText = String(*d.table, "path", "[[key]]", true);
    std::u16string path = Text(*pathText, pathNode, "key path");
    const Result<> checked = CheckKeyPath(path);
    if (!checked) Fail(pathNode, "key path \"" + *pathText + "\" " + checked.problem().text);
    const bool remove = Bool(*d.table, "remove").value_or(false);
    // The registry view: a key below a root takes its own ("64" unless given), a key below
    // another key that key's.
    std::uint8_t view32 = parent < kRootKeyCount ? 0 : plan_.body.keys.at(parent - kRootKeyCount).view32;
    if (const toml::node* viewNode = d.table->get("view")) {
      const auto viewText = String(*d.table, "view", "[[key]]");
      if (*viewText != "32" && *viewText != "64")
        Fail(*viewNode, "a key's view is \"64\" (the 64-bit registry, the default) or \"32\" (the 32-bit one)");
      NeedsFormat2(*viewNode, "a key's registry view");
      const std::uint8_t given = *viewText == "32" ? 1 : 0;
      // A child may repeat its parent's view but not change it: below a "32" key, "64" gives 0
      // against 1 and fails.
      if (parent >= kRootKeyCount && given != view32)
        Fail(*viewNode, "key \"" + d.id + "\" is below key \"" + d.parent + "\", so it is in that key's view (" +
                            (view32 != 0 ? "32" : "64") + ")");
      view32 = given;
    }
    // Checked before anything is added, so the body's keys, keyPaths_ and keyLines_ grow together
    // and one position fits all three.
    if (plan_.body.keys.size() >= kMaxKeys) Fail(*d.table, "too many keys for a package");
    // Each view's keys are apart: the root's mark differs.
    const auto rootMark = static_cast<char16_t>(u'0' + parent + (view32 != 0 ? kRootKeyCount : 0));
    // With the 64-bit view, path Software\Demo below root 1 becomes "1\" and the folded path; a
    // child appends "\" and its own path to that. Must come before path is moved into the body.
    keyPaths_.push_back((parent < kRootKeyCount ? std::u16string(1, rootMark) : keyPaths_.at(parent - kRootKeyCount)) +
                        u"\\" + FoldCase(path));
    plan_.body.keys.push_back({std::move(path), parent, remove ? std::uint8_t{1} : std::uint8_t{0}, view32});
    keyLines_.push_back(LineOf(*d.table));
    // Entered last, so an id resolves only when its key was really added. The first package key
    // gets kRootKeyCount.
    keyIds_[d.id] = static_cast<std::uint16_t>(plan_.body.keys.size() - 1 + kRootKeyCount);
  });
}

void ManifestParser::Values() {
  std::vector<const toml::table*> tables;
  Entry([&] { tables = Tables("value"); });
  for (const toml::table* t : tables) Entry([&] { Value(*t); });
}

// The first value of a name claims it and later ones fail, pointing at its line. Keys are compared
// by folded path rather than by index, so Software\Demo and software\demo below one root and in
// one view count as the same key.
void ManifestParser::OneValueOfName(const toml::table& t, std::uint16_t key, const std::u16string& name,
                                    const std::string& keyName) {
  // One name per key, as Windows compares names; two [[key]] entries may name one key.
  const std::u16string keyPath = key < kRootKeyCount ? std::u16string(1, static_cast<char16_t>(u'0' + key))
                                                     : keyPaths_.at(key - kRootKeyCount);
  const toml::node& nameNode = t.get("name") ? *t.get("name") : static_cast<const toml::node&>(t);
  const auto [first, added] = valueLines_.emplace(std::make_pair(keyPath, FoldCase(name)), LineOf(nameNode));
  if (!added) {
    const std::string what =
        name.empty() ? "two default values" : "two values named \"" + Utf16ToUtf8(name) + "\"";
    Fail(nameNode,
         what + " in key \"" + keyName + "\" (the other at line " + std::to_string(first->second) + ")");
  }
}

void ManifestParser::Value(const toml::table& t) {
  package::PackageValue v;
  const toml::node& keyNode = *Get(t, "key", true, "[[value]]");
  const std::string key = *String(t, "key", "[[value]]", true);
  v.key = KeyRef(keyNode, key);
  v.name = TextOf(t, "name", "[[value]]", false);
  const toml::node& kindNode = *Get(t, "kind", true, "[[value]]");
  // The registry types beyond text and number: format 2's typed values.
  if (const auto* name = kindNode.as_string()) {
    // Branches off before CheckKeys below, whose list holds the fields of the plain kinds only.
    if (const package::TypedKindInfo* typed = package::FindTypedKind(std::string_view(name->get()))) {
      package::TypedValue tv;
      tv.key = v.key;
      tv.name = v.name;
      tv.kind = static_cast<std::uint8_t>(typed->kind);
      OneValueOfName(t, v.key, v.name, key);
      TypedValue(t, std::move(tv), kindNode);
      return;
    }
  }
  CheckKeys(t, {"key", "name", "kind", "text", "text_after", "number"}, "[[value]]");
  if (const auto* number = kindNode.as_integer()) {
    // The range is checked before the cast to a byte, which would turn 256 into 0.
    if (number->get() < 0 || number->get() > 255) Fail(kindNode, "a value kind number is 0 to 255");
    v.kind = static_cast<std::uint8_t>(number->get());
    // A number without a kind is only warned about; the entry goes on through the checks below.
    if (package::FindValueKind(v.kind) == nullptr) {
      Warn(kindNode, "value kind " + std::to_string(v.kind) +
                         " writes nothing; the kinds that write a value are 0 to " +
                         std::to_string(package::kValueKinds.size() - 1));
    }
  } else if (const auto* name = kindNode.as_string()) {
    const package::ValueKindInfo* info = package::FindValueKind(std::string_view(name->get()));
    if (info == nullptr) Fail(kindNode, "unknown value kind \"" + name->get() + "\" (" + KindList() + ")");
    v.kind = package::KindByte(info->kind);
  } else {
    Fail(kindNode, "\"kind\" must be a kind name or a number");
  }
  // A text pair: "text" before the installation folder, "text_after" after it.
  const bool wantsAfter = package::PayloadOf(v.kind) == package::ValuePayload::TextPair;
  // A text pair counts as wanting text too, so "text" is accepted for it but not demanded: a pair
  // with "text_after" alone passes all these checks and leaves textData empty.
  const bool wantsText = package::PayloadOf(v.kind) == package::ValuePayload::Text || wantsAfter;
  const bool wantsNumber = package::PayloadOf(v.kind) == package::ValuePayload::Number;
  const toml::node* text = t.get("text");
  const toml::node* after = t.get("text_after");
  const toml::node* number = t.get("number");
  if (wantsAfter && text == nullptr && after == nullptr)
    Fail(t, "a value of this kind needs \"text\", \"text_after\" or both");
  if (!wantsAfter && after != nullptr) Fail(*after, "a value of this kind takes no \"text_after\"");
  if (wantsText && !wantsAfter && text == nullptr) Fail(t, "a value of this kind needs \"text\"");
  if (!wantsText && text != nullptr) Fail(*text, "a value of this kind takes no \"text\"");
  if (wantsNumber && number == nullptr) Fail(t, "a value of this kind needs \"number\"");
  if (!wantsNumber && number != nullptr) Fail(*number, "a value of this kind takes no \"number\"");
  if (wantsAfter) {
    if (text != nullptr) v.textData = TextOf(t, "text", "[[value]]", true);
    if (after != nullptr) v.textAfter = TextOf(t, "text_after", "[[value]]", true);
  } else if (wantsText) {
    const auto s = String(t, "text", "[[value]]", true);
    // The sub-path follows the installation folder: it must stay a relative path.
    const bool subPath = v.kind == package::KindByte(package::ValueKind::vkInstallSubPath);
    v.textData = subPath ? Name(*text, *s, NameRule::kPath, "sub-path") : Text(*s, *text, "text");
  }
  if (wantsNumber) {
    const auto* n = number->as_integer();
    // TOML integers are signed 64-bit, so -1 and 4294967296 can both arrive here; the cast below
    // would make them 4294967295 and 0.
    if (n == nullptr || n->get() < 0 || n->get() > 0xFFFFFFFFll) {
      Fail(*number, "\"number\" must be a whole number from 0 to 4294967295");
    }
    v.numberData = static_cast<std::uint32_t>(n->get());
  }

  // Runs after the field checks, so an entry refused for a bad field does not claim the name.
  OneValueOfName(t, v.key, v.name, key);
  if (v.kind == package::KindByte(package::ValueKind::vkUserName) ||
      v.kind == package::KindByte(package::ValueKind::vkOrganization)) {
    userDataValues_.push_back(&kindNode);
  }
  // Plain and typed values share one limit, so both lists are counted.
  if (plan_.body.values.size() + plan_.body.items.values.size() >= kMaxEntries)
    Fail(t, "too many values for a package");
  plan_.body.values.push_back(std::move(v));
  // Kept in step with plan_.body.values: ChooseExecutionLevel looks up a value's line by its
  // position.
  valueLinesInOrder_.push_back(LineOf(t));
}

}  // namespace instkit::builder
