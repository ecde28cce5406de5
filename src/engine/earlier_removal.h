#pragma once
// The removal of an earlier installation's leftovers inside an upgrade's transaction:
// whatever the earlier log lists and the new run does not make goes, so the machine ends
// as a fresh installation of the new version leaves it. Used by the engine only.
//
// Two stages, on either side of the commit:
// - inside the transaction (Remove): files and shortcuts are moved aside (a rollback
//   puts them back, the commit deletes them) and values are deleted with their old data
//   kept; a removal the machine refuses fails the run, so a failure gives the earlier
//   installation back whole;
// - after the commit (AfterCommit): the flagged keys and the listed folders that have
//   become empty, with the middle levels of their names, as UndoInstall removes them; a
//   step that fails there leaves its level and is reported.
// The Path entries, file types and URL protocols of the earlier log go the same two ways
// (registry_items.h, EarlierRegistryItems): their values in the transaction, the keys
// they leave empty after the commit, each only while it is still the product's.
// The rules are UndoInstall's (undo.h): no removal follows a junction or symbolic link
// (removal.h), a read-only file stays, a folder where a file is listed stays, a key
// listed without the removal flag stays.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/items.h"
#include "engine/transaction.h"
#include "platform/platform.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

class EarlierRegistryItems;

// The places a run makes, in a form that compares without regard to case or repeated
// separators.
class MadePlaces {
 public:
  void Folder(const std::u16string& path);  // absolute, with or without a final backslash
  void File(const std::u16string& path);    // a file or shortcut
  void Key(const KeyPlace& key);
  void Value(const KeyPlace& key, const std::u16string& name);

  bool HasFile(const std::u16string& path) const;
  bool HasValue(const KeyPlace& key, const std::u16string& name) const;
  // Whether the folder is made, or holds anything made.
  bool InFolder(const std::u16string& folder) const;
  // Whether the key is made, or holds a key made (in the same registry view).
  bool InKey(const KeyPlace& key) const;

  // The Path entries, file types and URL protocols a run makes, by scope (0 the machine's,
  // 1 the user's, as logged): a Path entry as SamePathEntry compares them, a ProgID, an
  // extension with its ProgID, a scheme, each without regard to case.
  void PathEntry(std::uint8_t scope, const std::u16string& entry);
  void FileType(std::uint8_t scope, const std::u16string& extension, const std::u16string& progId);
  void UrlProtocol(std::uint8_t scope, const std::u16string& scheme);
  bool HasPathEntry(std::uint8_t scope, const std::u16string& entry) const;
  bool HasProgId(std::uint8_t scope, const std::u16string& progId) const;
  bool HasFileType(std::uint8_t scope, const std::u16string& extension, const std::u16string& progId) const;
  bool HasUrlProtocol(std::uint8_t scope, const std::u16string& scheme) const;

 private:
  std::set<std::u16string> folders_, files_, keys_, values_;
  std::set<std::u16string> pathEntries_, progIds_, fileTypes_, schemes_;
};

class EarlierRemoval {
 public:
  // log: the earlier installation's checked log (it outlives this object); runFolders:
  // the run's folder table (its fixed folders name the Start menu and the desktop).
  EarlierRemoval(platform::Platform& os, Transaction& transaction, const UninstallLog& log,
                 const TFolders& runFolders);
  ~EarlierRemoval();

  // Moves aside every file and shortcut the log lists and made does not hold, then the
  // earlier log file (logFile, unless made holds it), and deletes every such value;
  // calls itemEnd after each (it may throw to end the run). Throws instkit::Failure
  // when a file cannot be moved aside or a value cannot be deleted.
  void Remove(const MadePlaces& made, const std::u16string& logFile, const std::function<void()>& itemEnd);

  // After the commit: the flagged keys and the empty folders. Never throws; a key or
  // folder that cannot be removed for another reason than holding something goes to
  // report.
  void AfterCommit(const MadePlaces& made, const std::function<void(const std::string&)>& report);

  // What became of each item of the earlier log the new run does not make, in the order
  // dealt with: files, shortcuts, the log file, values, Path entries, file types, URL
  // protocols, keys, folders.
  const std::vector<UndoneItem>& Items() const { return items_; }

 private:
  LinkAnchor AnchorOf(std::uint16_t folder) const;
  void RemoveFile(ItemKind kind, const LinkAnchor& anchor, const std::u16string& path);
  void RemoveValue(const LogEntry& value);

  platform::Platform& os_;
  Transaction& transaction_;
  const UninstallLog& log_;
  TFolders folders_;
  std::vector<UndoneItem> items_;
  std::unique_ptr<EarlierRegistryItems> registryItems_;
};

}  // namespace instkit::engine
