#pragma once
// The installation engine: turns the package body into folders, files, registry keys,
// values and shortcuts, records each item in the uninstall log, gives the machine back
// as it was when the run is cancelled or fails, and saves "Uninstall.udf".
//
// Implementers of InstallObserver: the wizard's main window, the console runner
// (install-runner.exe), the native tests and the benchmarks.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/install_scope.h"
#include "engine/items.h"
#include "engine/package_source.h"
#include "engine/upgrade.h"
#include "platform/platform.h"
#include "records/byte_stream.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

// Damaged: the source found its package damaged during the run (PackageDamaged); the
// machine is given back as for Failed.
enum class InstallResult : std::uint8_t { Done = 0, Failed = 1, Canceled = 2, Damaged = 3 };

// How the engine reaches the window. All calls come from the engine's thread.
class InstallObserver {
 public:
  virtual ~InstallObserver() = default;
  // Shows the text of the current phase and repaints at once (no message pump).
  virtual void SetStep(const std::u16string& text) = 0;
  // Moves the progress bar: body bytes consumed so far (0 .. body size).
  virtual void SetProgress(std::uint32_t position) = 0;
  // Lets the message queue run; the user's Cancel is handled inside. Called after every
  // item and also between the 64 KiB pieces of a large file (the cancel flag is still
  // tested only after whole items).
  virtual void ProcessMessages() = 0;
  // The cancel flag; tested after every item.
  virtual bool CancelRequested() = 0;
  // Called once when a failure ends the run, with what went wrong, for developers and
  // test output (the wizard shows only its own box). The default does nothing.
  virtual void InstallFailed(const std::string& /*what*/) {}
  // Called for each step of giving the machine back (after a cancel or a failure) or of
  // dropping the copies kept aside (after a success) that could not be carried out, with
  // what stays behind; the other steps still run. The default does nothing.
  virtual void RollbackFailed(const std::string& /*what*/) {}
  // Called after each folder, file, key, value, shortcut, Path entry, file type and URL
  // protocol has been made (a value whose kind writes nothing is not reported, nor a
  // Path entry the Path held already). The default does nothing.
  virtual void ItemCreated(const CreatedItem& /*item*/) {}
  // Called once when the run has made the installation folder's highest new level
  // (folder, ending with a backslash) with Program Files' protection
  // (kProgramFilesProtection); the levels below it inherit it. The default does nothing.
  virtual void FolderProtected(const std::u16string& /*folder*/) {}
  // Called after a cancel or a failure for each item ItemCreated reported, last made
  // first, once the rollback has dealt with it: Gone when the run's item is removed,
  // else why it stays (items.h): WasThere for a folder or key that existed before the
  // run, Restored for a file, shortcut or value the run replaced and the rollback put
  // back, or the reason its removal failed. The default does nothing.
  virtual void ItemUndone(const UndoneItem& /*item*/) {}
  // Called after a successful run for each earlier copy of a file the run replaced that
  // could not be deleted (a running program's file) and whose deletion is scheduled for
  // the next start of the machine: file is the place the new file now holds, aside where
  // the old copy waits ("~instkitN.tmp" in the same folder). Until that restart the
  // machine needs one to be clean. The default does nothing.
  virtual void WaitsForRestart(const std::u16string& /*file*/, const std::u16string& /*aside*/) {}
  // Called after a successful upgrade (InstallInput::earlier) for each item of the
  // earlier log that this run did not make, once the run has committed: Gone when it was
  // removed (or was gone already), else why it stays (ThroughLink, ReadOnly,
  // FolderInPlace, NotEmpty, HoldsForeign). The default does nothing.
  virtual void EarlierItemRemoved(const UndoneItem& /*item*/) {}
  // Called once at the end of a Done run whose package names a program for the last
  // page to offer ([finish], package/shell_items.h), with that file's full path as
  // installed. Starting it is the caller's (program/finish_start.h). The default does
  // nothing.
  virtual void OffersToStart(const std::u16string& /*file*/, const package::FinishRun& /*finish*/) {}
};

// Step texts in the user's language, in phase order: folders, files, keys, values,
// shortcuts.
struct StepTexts {
  std::u16string folders, files, keys, values, shortcuts;
};

struct InstallInput {
  // The package's body as a source of checked entries (engine/package_source.h), read
  // by one run. Null: compressedPackage is read as format 1 (Format1Source).
  std::unique_ptr<PackageSource> source;
  // Format 1's zlib stream ("InstallData"), positioned at its start, when source is
  // null. It is inflated as the run goes, in bounded pieces, so a large package need not
  // be held in memory: a MemoryReader over a resource, or a stream over a package file.
  // One run reads it.
  std::unique_ptr<InputStream> compressedPackage;
  std::uint64_t bodyOffset = 0;  // where the body starts in the inflated package
  std::u16string installFolder;  // ends with a backslash
  std::u16string userName;
  std::u16string organization;
  std::u16string title;        // as the window shows it
  std::uint8_t langIndex = 0;  // 0 Russian, 1 English
  // The code of the language the run speaks, for a package with languages (empty for one
  // without): the shortcuts take its names (package/shortcut_names.h), else langIndex's.
  std::string language;
  StepTexts steps;
  // Whether an installation folder this run creates outside Program Files gets Program
  // Files' protection: true for a machine-wide installation whose package allows it
  // (the caller decides both). The engine decides the rest: nothing for a folder that
  // exists or lies in Program Files (InProgramFiles); else the highest level of the
  // folder's path that does not exist is made with kProgramFilesProtection and the
  // levels below it inherit it. A protected level that cannot be made fails the run.
  bool protectInstallFolder = false;
  // An installed copy of the same product (FindInstalledProduct) whose log was read
  // (earlier->log set), or null. Its log's items that this run does not make are removed
  // in the run's transaction (engine/earlier_removal.h); the caller keeps it alive for
  // the run. A copy without a readable log is the caller's to report: the run then
  // removes nothing of it.
  const InstalledProduct* earlier = nullptr;
  // The form of the uninstall log the run writes (records/uninstall_log.h): the plain
  // form of format 1 packages unless the caller asks for the sectioned one. A package with
  // Path entries, file types or URL protocols (engine/registry_items.h) writes the
  // sectioned form whatever this says: their entries have no place in the plain one.
  LogForm logForm = LogForm::Plain;
  // The sectioned form's language section (records/log_language.h: the language the
  // installation spoke and the uninstaller's catalogs), written once the run is complete;
  // empty for none.
  std::vector<std::uint8_t> languageSection;
  // Whom the installation is for; the package's choice, or the user's where it offers both.
  // It chooses the Start menu and desktop of folders 0 and 1 (the all-users ones, or the
  // user's own), and the scope section of a sectioned log.
  // It chooses the Path and the classes root of the registry items.
  InstallScope scope = InstallScope::Machine;
  // A package for either scope names the scope's registry root as HKEY_CURRENT_USER:
  // with this set, a run for all users writes (and logs) its keys and values of
  // HKEY_CURRENT_USER itself below HKEY_LOCAL_MACHINE instead.
  bool userKeysFollowScope = false;
};

// Runs one installation as a transaction. Before the run overwrites a file or shortcut
// it moves the old one aside (in its own folder); before it writes a value that exists
// it keeps the old type and data; it notes which levels of each folder path and key
// name did not exist.
//
// The installation folder is made first, protected as protectInstallFolder says.
//
// Done: every phase ran and the log was saved when the package names a log folder; the
// files kept aside are then deleted (one in use is scheduled for deletion at the next
// start, reported to WaitsForRestart, and the run is still Done). Canceled: a confirmed
// cancel was found after an item. Damaged: the source found the package damaged (a
// chunk that fails its check), reported to InstallFailed as Failed is. Failed: an error
// ended the run (no source and no
// compressedPackage among them; a damaged entry or data the source finds); no log is written. Canceled and Failed both give the machine back as it
// was: what the run wrote is removed, what it replaced returns with its old contents, and
// the folders and keys it created (the installation folder's missing parents and the
// middle levels of several-level names included) are removed when they hold nothing. A
// previous installation in the same or another folder, with its "Uninstall.udf", stays
// intact. A step of that rollback that fails goes to RollbackFailed and the others still
// run; what became of each item made goes to ItemUndone. Never throws.
//
// With an earlier installation (input.earlier with its log), the run is an upgrade: once
// every item is made, every file, shortcut and value the earlier log lists and this run
// does not make is removed in the same transaction (the earlier log file too when it lies
// elsewhere), and after the commit its flagged keys and its folders that have become
// empty, so the machine ends as a fresh installation leaves it, whether the earlier copy
// lay in the same folder or another one. Each removal ends like an item (the cancel flag
// is tested after it). A removal the machine refuses fails the run; a cancel or a
// failure gives the earlier installation back whole, its log included.
InstallResult Install(platform::Platform& os, const InstallInput& input, InstallObserver& observer);

}  // namespace instkit::engine
