#pragma once
// The registry items of format 2 (package/registry_items.h) on the machine: typed values'
// data, folders added to the Path, file types and URL protocols, each made through the
// transaction (so a cancel or failure gives back exactly what was there) and logged in
// its section of the uninstall log; and their exact inverses for the undo of a saved log.
//
// Places, by the installation's scope:
// - the Path: value "Path" of HKEY_CURRENT_USER\Environment (User), or of
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Environment
//   (Machine);
// - file types and URL protocols: Software\Classes under HKEY_CURRENT_USER (User) or
//   HKEY_LOCAL_MACHINE (Machine), the classes root the system merges for the user.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/earlier_removal.h"
#include "engine/install_scope.h"
#include "engine/items.h"
#include "engine/registry_data.h"
#include "engine/transaction.h"
#include "package/registry_items.h"
#include "platform/platform.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

// A typed value's type and bytes, its "{N}" folder names resolved through folders
// (each without its trailing backslash): REG_EXPAND_SZ and REG_MULTI_SZ stored with
// their terminating NULs (a multi_text ends with an empty text), REG_DWORD and
// REG_QWORD little-endian, REG_BINARY as given. Throws Failure for a folder name the
// package checks would have refused.
RegistryData TypedValueData(const package::TypedValue& value, const TFolders& folders);

// A folder path as a Path entry: without its trailing backslash ("C:\" stays whole).
std::u16string PathEntryOf(const std::u16string& folder);
// Whether two Path entries name one folder: compared without regard to case, a
// trailing backslash ignored.
bool SamePathEntry(std::u16string_view a, std::u16string_view b);
// The Path with entry added first (prepend) or last, one ";" between entries.
std::u16string AddPathEntry(std::u16string_view path, std::u16string_view entry, bool prepend);
// The Path without the first entry SamePathEntry to entry, every other entry and
// separator kept as it stands; nullopt when the Path holds no such entry.
std::optional<std::u16string> RemovePathEntry(std::u16string_view path, std::u16string_view entry);
// Whether the Path holds an entry SamePathEntry to entry.
bool HoldsPathEntry(std::u16string_view path, std::u16string_view entry);

// Where the items of a scope go.
platform::KeyHandle ScopeRoot(InstallScope scope);
const char16_t* EnvironmentKeyPath(InstallScope scope);
inline constexpr char16_t kClassesPath[] = u"Software\\Classes";

// The command a file type or URL protocol opens with: the program quoted, then its
// arguments after one space (none when empty).
std::u16string OpenCommand(const std::u16string& program, const std::u16string& arguments);

// The run's side: each item made through the transaction and logged before it is made;
// done is called once per item made (the run reports it and ends the item there).
class RegistryItemSteps {
 public:
  using Done = std::function<void(const CreatedItem&)>;
  // earlier: the log of the installation this run replaces, or null: a Path entry it
  // added that is there already stays the product's (logged again, left as it is).
  RegistryItemSteps(platform::Platform& os, Transaction& transaction, UninstallLogWriter& log, const TFolders& folders,
                    const std::vector<std::u16string>& installedFiles, InstallScope scope,
                    const UninstallLog* earlier, Done done)
      : os_(os),
        transaction_(transaction),
        log_(log),
        folders_(folders),
        files_(installedFiles),
        scope_(scope),
        earlier_(earlier),
        done_(std::move(done)) {}

  // Each makes its items in order inside one log section (none when there are none).
  // A Path that holds the folder already is left as it is (and the entry not logged,
  // unless earlier lists it); the settings-changed broadcast follows the last change.
  void PathEntries(const std::vector<package::PathEntry>& entries);
  // The ProgID's description, icon and open command; the ProgID named in the
  // extension's OpenWithProgids; the extension's default set to the ProgID only when it
  // has none or names the ProgID already (logged so). The shell is told once the last file type and URL protocol
  // are made (AssociationsDone).
  void FileTypes(const std::vector<package::FileType>& types);
  // The scheme's key: "URL:" and the description, "URL Protocol", the open command.
  void UrlProtocols(const std::vector<package::UrlProtocol>& protocols);
  // Tells the shell when file types or URL protocols were made.
  void AssociationsDone();

 private:
  // Creates (or opens) root\path through the transaction; the caller closes the handle.
  platform::KeyHandle MakeKey(const std::u16string& path);
  // Sets a value through the transaction, keeping its old state.
  void SetValue(const std::u16string& keyPath, const std::u16string& name, const RegistryData& data);
  std::u16string FileOf(std::uint16_t file) const { return files_.at(file); }

  platform::Platform& os_;
  Transaction& transaction_;
  UninstallLogWriter& log_;
  const TFolders& folders_;
  const std::vector<std::u16string>& files_;
  InstallScope scope_;
  const UninstallLog* earlier_;
  Done done_;
  bool associations_ = false;
};

// The undo's side: each entry of the log's Path, file type and URL protocol sections,
// as undone items (PathEntry, FileType, UrlProtocol), in that order.
std::vector<UndoneItem> ListRegistryItems(const UninstallLog& log);
// Undoes them into items (ListRegistryItems' order), calling step after each: the Path
// entry removed from the Path it is in now (every other entry kept, the value's type
// too), the ProgID's values and its keys that then hold nothing, its OpenWithProgids
// name, the extension's default only when it still names the ProgID, the extension's
// key when it then holds nothing; a URL protocol only while its open command is still
// the one the installation wrote (HoldsForeign otherwise). Broadcasts and notifies as
// the run does. Never throws but what step throws.
void UndoRegistryItems(platform::Platform& os, const UninstallLog& log, std::vector<UndoneItem>& items,
                       std::size_t first, const std::function<void()>& step);

// An upgrade's side (earlier_removal.h): the Path entries, file types and URL protocols
// the earlier log lists and the new run does not make, removed by the undo's rules, in two
// stages. Inside the transaction (Remove) the values change, each kept by the transaction
// so that a rollback gives it back: the entry taken out of the Path as it stands (the
// Path deleted when nothing else is on it); a ProgID's values when the run does not make
// that ProgID, its OpenWithProgids name and the extension's default (while it still
// names the ProgID) when the run does not make that file type; a URL protocol's values
// only while its open command is still the one the earlier run wrote (HoldsForeign
// otherwise). After the commit (AfterCommit) the keys left empty go, and the broadcast and
// the shell's notice follow.
class EarlierRegistryItems {
 public:
  EarlierRegistryItems(platform::Platform& os, Transaction& transaction, const UninstallLog& log)
      : os_(os), transaction_(transaction), log_(log) {}
  // Appends one item per entry removed (or found foreign) to items and calls itemEnd
  // after each. Throws Failure when a value cannot be read or changed.
  void Remove(const MadePlaces& made, std::vector<UndoneItem>& items, const std::function<void()>& itemEnd);
  // Never throws; a key that cannot be deleted for another reason than holding something
  // goes to report.
  void AfterCommit(const std::function<void(const std::string&)>& report);

 private:
  // Deletes the value through the transaction; a missing key or value is no failure.
  void DeleteValue(platform::KeyHandle root, const std::u16string& path, const std::u16string& name);

  struct EmptyKeys {
    platform::KeyHandle root;
    std::u16string base;
    std::vector<std::u16string> below;  // deepest last
  };
  platform::Platform& os_;
  Transaction& transaction_;
  const UninstallLog& log_;
  std::vector<EmptyKeys> emptyKeys_;
  bool pathChanged_ = false;
  bool associations_ = false;
};

}  // namespace instkit::engine
