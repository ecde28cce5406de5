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
// The rules are UndoInstall's (undo.h): no removal follows a junction or symbolic link
// (removal.h), a read-only file stays, a folder where a file is listed stays, a key
// listed without the removal flag stays.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/items.h"
#include "engine/transaction.h"
#include "platform/platform.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

// The places a run makes, in a form that compares without regard to case or repeated
// separators.
class MadePlaces {
 public:
  void Folder(const std::u16string& path);  // absolute, with or without a final backslash
  void File(const std::u16string& path);    // a file or shortcut
  void Key(std::uint16_t root, const std::u16string& path);
  void Value(std::uint16_t root, const std::u16string& keyPath, const std::u16string& name);

  bool HasFile(const std::u16string& path) const;
  bool HasValue(std::uint16_t root, const std::u16string& keyPath, const std::u16string& name) const;
  // Whether the folder is made, or holds anything made.
  bool InFolder(const std::u16string& folder) const;
  // Whether the key is made, or holds a key made.
  bool InKey(std::uint16_t root, const std::u16string& path) const;

 private:
  std::set<std::u16string> folders_, files_, keys_, values_;
};

class EarlierRemoval {
 public:
  // log: the earlier installation's checked log (it outlives this object); runFolders:
  // the run's folder table (its fixed folders name the Start menu and the desktop).
  EarlierRemoval(platform::Platform& os, Transaction& transaction, const UninstallLog& log,
                 const TFolders& runFolders);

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
  // dealt with: files, shortcuts, the log file, values, keys, folders.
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
};

}  // namespace instkit::engine
