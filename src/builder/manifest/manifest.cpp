/*
 * Turns a TOML manifest into a BuildPlan: the text is parsed into one table, and a ManifestParser
 * made for that table runs its sections in a fixed order. The sections share the parser's plan,
 * its lookup tables and one list of diagnostics, so later sections can resolve names that earlier
 * ones declared. Mistakes gather in that list while reading goes on; at the end Run throws them
 * together, or hands the warnings over with the finished plan.
 */
#include "builder/manifest/manifest.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "builder/manifest/toml.h"

namespace instkit::builder {
namespace fs = std::filesystem;

BuildPlan ManifestParser::Run(const ManifestOptions& options) {
  // An unknown key is recorded and reading goes on. A new top-level key has to be listed here as
  // well as read by its section.
  CheckKeys(root_, {"title", "icon", "default_folder", "show_user_data", "protect_install_folder", "language_dialog",
                    "log_folder", "version", "execution_level", "languages", "language_files", "welcome", "license", "folder", "file",
                    "tree", "key", "value", "shortcut", "uninstall", "publish", "format", "compression", "path", "file_type",
                    "url_protocol", "finish"});
  Header();
  Scope();
  Languages();
  Folders();
  Files();
  Keys();
  Values();
  Shortcuts();
  PathEntries();
  FileTypes();
  UrlProtocols();
  Finish();
  UserData();
  LogFolder();
  CheckUserScope();
  ChooseExecutionLevel();  // before the uninstaller, which takes the setup's level
  Uninstall(options);      // last: its EstimatedSize counts every file
  Publish();
  plan_.header.totalSize = totalSize_;
  // After an error, entries may be absent from the plan, so a size computed from it would mean
  // nothing.
  if (!HasErrors()) CheckSize();

  std::vector<Diagnostic>& all = diagnostics();
  // Raised in place before HasErrors is asked, so a single warning is then enough to throw.
  if (options.warningsAreErrors) {
    for (Diagnostic& d : all) {
      if (d.severity == Severity::kWarning) {
        d.severity = Severity::kError;
        d.message += " [--werror]";
      }
    }
  }
  if (HasErrors()) throw ManifestError(displayName(), std::move(all));
  SortDiagnostics(all);
  plan_.warnings = std::move(all);
  // A member is copied on return unless moved explicitly. The parser is spent afterwards: Run
  // serves once per object.
  return std::move(plan_);
}

std::vector<const toml::table*> ManifestParser::Tables(std::string_view key) const {
  return ManifestFields::Tables(root_, key);
}

// A relative path inside the package ("\" between levels), checked for what Windows
// or the package cannot hold.
std::u16string ManifestParser::Name(const toml::node& where, const std::string& utf8, NameRule rule,
                                    std::string_view what) const {
  const std::u16string name = Text(utf8, where, what);
  const Result<> checked = CheckPackageName(name, rule);
  if (!checked) Fail(where, std::string(what) + " \"" + utf8 + "\" " + checked.problem().text);
  return NormaliseSeparators(name);
}

fs::path ManifestParser::Source(const std::string& utf8) const {
  fs::path p = PathFromUtf8(utf8);
  // With base "C:\m", "bin/a.exe" becomes "C:\m\bin/a.exe"; an absolute source is taken as
  // written.
  return p.is_absolute() ? p : base_ / p;
}

std::vector<std::uint8_t> ManifestParser::ReadSource(const toml::node& where, const std::string& utf8,
                                                     bool mayBeEmpty) const {
  const fs::path path = Source(utf8);
  std::error_code ec;
  // Both tests take an error code, so a path that cannot be examined counts as false and ends as
  // "file not found" at this node.
  if (fs::is_directory(path, ec)) Fail(where, "is a folder, not a file: " + PathToUtf8(path));
  if (!fs::is_regular_file(path, ec)) Fail(where, "file not found: " + PathToUtf8(path));
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const Failure& e) {
    Fail(where, e.what());
  }
  if (bytes.empty() && !mayBeEmpty) Fail(where, "file is empty: " + PathToUtf8(path));
  return bytes;
}

// Ids name things across the manifest; "/" is kept for the generated ones.
void ManifestParser::CheckId(const toml::node& where, const std::string& id, std::string_view what) const {
  if (id.empty()) Fail(where, std::string(what) + " id is empty");
  if (id.find('/') != std::string::npos) Fail(where, std::string(what) + " id \"" + id + "\" contains \"/\"");
}

// Depth-first placement: a parent is added before its child whatever the order in the manifest.
// With a (parent b) before b, place(a) first places b, then adds a, and the loop later finds b
// done.
void ManifestParser::ParentsFirst(std::vector<Decl>& decls, const std::map<std::string, std::size_t>& byId,
                                  std::string_view kind, std::set<std::string>& failed,
                                  const std::function<void(Decl&)>& add) const {
  std::vector<int> state(decls.size(), 0);  // 0 new, 1 on the current chain, 2 placed or left out
  std::vector<std::string> chain;
  // False when the declaration is left out (its own mistake, or its parent's).
  std::function<bool(std::size_t)> place = [&](std::size_t i) -> bool {
    Decl& d = decls[i];
    if (state[i] == 2) return !failed.count(d.id);
    // Meeting a declaration still on the chain closes a cycle. For a under b, b under c, c under b
    // the chain is a, b, c and the report reads "b -> c -> b". Unwinding marks all three failed,
    // so the cycle is reported once.
    if (state[i] == 1) {
      std::string cycle;
      for (auto it = std::find(chain.begin(), chain.end(), d.id); it != chain.end(); ++it)
        cycle += *it + " -> ";
      Error(*d.table->get("id"), std::string(kind) + " parents form a cycle: " + cycle + d.id);
      return false;
    }
    state[i] = 1;
    chain.push_back(d.id);
    bool placed = true;
    // A parent absent from byId is a fixed, unknown or already failed one; add resolves it and
    // reports what is wrong.
    if (auto other = byId.find(d.parent); other != byId.end()) placed = place(other->second);
    if (placed) placed = Entry([&] { add(d); });
    if (!placed) failed.insert(d.id);
    state[i] = 2;
    chain.pop_back();
    return placed;
  };
  for (std::size_t i = 0; i < decls.size(); ++i) place(i);
}

// The package is held whole in memory by the stub with 32-bit positions.
void ManifestParser::CheckSize() {
  const std::uint64_t bytes = PackageBytes(plan_.header, plan_.body);
  if (bytes > kMaxPackage) {
    ErrorWithoutPlace("the package would be " + std::to_string(bytes) +
                      " bytes; a package must stay below 2 GiB");
  }
}

BuildPlan ParseManifest(std::string_view text, const fs::path& baseDir, const std::string& displayName,
                        const ManifestOptions& options) {
  const toml::table root = ParseToml(text, displayName);
  // The parser works with pointers into root, so root has to outlive Run.
  return ManifestParser(root, baseDir, displayName).Run(options);
}

BuildPlan LoadManifest(const fs::path& manifest, const ManifestOptions& options) {
  // Binary mode hands the parser the bytes as stored, without line-end translation.
  std::ifstream in(manifest, std::ios::binary);
  if (!in) throw ManifestError(PathToUtf8(manifest), 0, 0, "cannot read the manifest");
  std::ostringstream text;
  text << in.rdbuf();
  // For a bare "demo.toml" the parent path is empty, so sources resolve against the current
  // folder, where the manifest lies.
  return ParseManifest(text.str(), manifest.parent_path(), PathToUtf8(manifest), options);
}

}  // namespace instkit::builder
