#include "engine/install.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "engine/earlier_removal.h"
#include "engine/folder_protection.h"
#include "engine/format1_source.h"
#include "engine/package_source.h"
#include "engine/registry_data.h"
#include "records/log_language.h"
#include "engine/registry_items.h"
#include "engine/shell_folders.h"
#include "engine/shortcut.h"
#include "engine/transaction.h"
#include "package/package_reader.h"
#include "package/shortcut_names.h"
#include "base/name_rules.h"
#include "records/byte_stream.h"
#include "records/places.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit::engine {
namespace {

// File data goes from the source to disk in pieces of at most this size; the message
// queue runs between the pieces of a large file.
constexpr std::size_t kWritePiece = 128 * 1024;
// A file at least this large gets its room on disk before its first byte is written.
constexpr std::int64_t kReserveFrom = std::int64_t{1} << 20;

// Thrown by a per-item end that found a confirmed cancel; caught by Run only.
struct CancelConfirmed {};

// Closes the package keys that are open, on every way out of a run. The five roots
// are never closed.
class OpenKeys {
 public:
  explicit OpenKeys(platform::Platform& os) : os_(os) {}
  OpenKeys(const OpenKeys&) = delete;
  OpenKeys& operator=(const OpenKeys&) = delete;
  ~OpenKeys() { CloseAll(); }

  TKeys& table() { return keys_; }
  void CloseAll() {
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
      if (keys_[i].Handle != 0) os_.CloseKey(keys_[i].Handle);
      keys_[i].Handle = 0;
    }
  }

 private:
  platform::Platform& os_;
  TKeys keys_;
};

class Installer {
 public:
  Installer(platform::Platform& os, const InstallInput& input, InstallObserver& observer)
      : os_(os), input_(input), observer_(observer), keys_(os), log_(input.logForm), transaction_(os) {}

  InstallResult Run() {
    try {
      Prepare();
      Folders();
      Files();
      Keys();
      Values();
      Shortcuts();
      RegistryItems();
      Complete();
      return InstallResult::Done;
    } catch (const CancelConfirmed&) {
      StopReading();
      RollBack();
      return InstallResult::Canceled;
    } catch (const PackageDamaged& e) {
      StopReading();
      observer_.InstallFailed(e.what());
      RollBack();
      return InstallResult::Damaged;
    } catch (const std::exception& e) {
      StopReading();
      observer_.InstallFailed(e.what());
      RollBack();
      return InstallResult::Failed;
    } catch (...) {
      StopReading();
      observer_.InstallFailed("unknown failure");
      RollBack();
      return InstallResult::Failed;
    }
  }

 private:
  // Nothing more is read once the run stops: the source's threads end before the
  // machine is given back.
  void StopReading() {
    if (source_) source_->Stop();
  }

  // A cancel and a failure end the same way: the machine is given back as it was before
  // the run. Open handles are closed first so that the keys can be deleted cleanly.
  void RollBack() {
    keys_.CloseAll();
    transaction_.Rollback(
        folders_, [this](const std::string& what) { observer_.RollbackFailed(what); },
        [this](const UndoneItem& item) { observer_.ItemUndone(item); });
  }

  void Prepare() {
    InitFolders(os_, folders_, input_.installFolder, input_.scope);
    InitRootKeys(keys_.table());
    if (input_.source) {
      source_ = input_.source.get();
    } else {
      if (!input_.compressedPackage) throw Failure("no package to install");
      format1_ = std::make_unique<Format1Source>(*input_.compressedPackage, input_.bodyOffset);
      source_ = format1_.get();
    }
    source_->Start();
    // Path entries, file types and URL protocols have their sections in the sectioned
    // form alone; typed values are logged with the plain values.
    const package::RegistryItems& items = source_->Items();
    if (!items.paths.empty() || !items.fileTypes.empty() || !items.urlProtocols.empty() ||
        source_->HasKeyViews()) {
      log_ = UninstallLogWriter(LogForm::Sectioned);
    }
    observer_.SetStep(u"");
    observer_.SetProgress(0);
    // The installation folder is created before the folder count is read, so it exists
    // even when the package lists no folders. A creation that fails shows up at the
    // first file written into it (a protected one fails at once).
    // The levels above the installation folder that the run makes: a sectioned log lets
    // the uninstaller remove them again when they hold nothing.
    const std::size_t missing = transaction_.MissingFolders(folders_[kInstallFolder].Name).size();
    logScope_.madeLevels = static_cast<std::uint8_t>(std::min<std::size_t>(missing > 0 ? missing - 1 : 0, 255));
    MakeInstallFolder(folders_[kInstallFolder].Name);
    made_.Folder(folders_[kInstallFolder].Name);
    transaction_.BeginItem();
  }

  void MakeInstallFolder(const std::u16string& path) {
    const std::vector<std::u16string> missing = input_.protectInstallFolder && !InProgramFiles(os_, path)
                                                    ? transaction_.MissingFolders(path)
                                                    : std::vector<std::u16string>{};
    // A folder that exists keeps the protection it has; one in Program Files inherits it.
    if (missing.empty()) {
      MakeFolders(path);
      return;
    }
    // The highest new level comes into being protected, or the run stops: an
    // unprotected folder would leave the programs an administrator runs open to change.
    const std::u16string& top = missing.front();
    const long made = os_.CreateProtectedFolder(top, kProgramFilesProtection);
    if (made != platform::kErrorSuccess) {
      throw Failure("the installation folder \"" + Utf16ToUtf8(top) +
                    "\" cannot be created with the protection of Program Files (error " +
                    std::to_string(made) + ")");
    }
    transaction_.FoldersMade(missing);
    observer_.FolderProtected(top);
    if (missing.size() > 1) os_.CreateFolders(path);
  }

  void Folders() {
    const std::uint16_t count = source_->FolderCount();
    log_.BeginFolders(input_.title, count, folders_[kInstallFolder].Name);
    observer_.SetStep(input_.steps.folders);
    for (std::uint32_t k = 0; k < count; ++k) {
      const auto index = static_cast<std::uint16_t>(kFixedFolderCount + k);
      const package::PackageFolder entry = source_->Folder(k);
      if (entry.place != 0) {
        // A known place: the path this machine gives it, logged as it is.
        const Place place = *PlaceOf(entry.place);
        if (input_.logForm != LogForm::Sectioned)
          throw Failure("a package with known places needs the sectioned uninstall log");
        const std::u16string resolved = PlacePath(os_, place);
        if (!CheckInstallFolder(resolved))
          throw Failure("the place \"" + std::string(InfoOf(place).id) + "\" has no folder on this machine");
        folders_.push_back({resolved, 0, true});
        logScope_.places.push_back({index, entry.place, !os_.FolderExists(resolved)});
      } else {
        folders_.push_back({entry.name, entry.parent});
      }
      const std::u16string path = FolderPath(index, folders_);
      // Whether the folder existed, was created or could not be created, it is logged.
      MakeFolders(path);
      made_.Folder(path);
      log_.AddFolder(entry.place != 0 ? path : entry.name, folders_.back().Parent);
      Created(ItemKind::Folder, path);
      ItemEnd();
    }
  }

  void Files() {
    const std::uint16_t count = source_->FileCount();
    log_.BeginFiles(count);
    observer_.SetStep(input_.steps.files);
    installedFiles_.resize(count);
    std::vector<bool> written(count, false);
    for (std::uint32_t j = 0; j < count; ++j) {
      const package::PackageFile entry = source_->File(j);
      log_.AddFile(entry.name, entry.folder);
      // A file whose data the package stores once with an earlier one's was written
      // with it.
      if (written[j]) continue;
      WriteFile(j, entry);
      for (const PackageSource::SharedFile& other : source_->Sharers(j)) {
        source_->RepeatData();
        WriteFile(other.index, other.entry);
        written[other.index] = true;
      }
    }
  }

  // One file from the source's data, as one item.
  void WriteFile(std::uint32_t j, const package::PackageFile& entry) {
    const std::u16string path = FolderPath(entry.folder, folders_) + entry.name;
    installedFiles_[j] = path;
    made_.File(path);
    KeepFile(path);
    // The data goes from the source's memory straight into the file.
    std::unique_ptr<platform::FileWriter> file = os_.OpenFileForWriting(path);
    if (entry.size >= kReserveFrom) file->Reserve(static_cast<std::uint64_t>(entry.size));
    if (entry.size > 0) {
      auto left = static_cast<std::uint64_t>(entry.size);
      while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWritePiece));
        const std::span<const std::uint8_t> piece = source_->FileData(want);
        if (piece.empty()) throw StreamReadError();
        file->Write(piece.data(), piece.size());
        left -= piece.size();
        // Keeps the window responsive during a large file; the cancel flag is still
        // tested only once the file is complete.
        if (left > 0) observer_.ProcessMessages();
      }
    }
    file->Close();
    Created(ItemKind::File, path, static_cast<std::uint64_t>(entry.size));
    ItemEnd();
  }

  // A key index as the run writes it: with userKeysFollowScope, an installation for all
  // users takes HKEY_CURRENT_USER's place to HKEY_LOCAL_MACHINE.
  std::uint16_t ScopeRoot(std::uint16_t index) const {
    constexpr std::uint16_t kUserRoot = 2, kMachineRoot = 3;  // records/tables.h's kRootKeys
    static_assert(kRootKeys[kUserRoot].handle == platform::kHkeyCurrentUser);
    static_assert(kRootKeys[kMachineRoot].handle == platform::kHkeyLocalMachine);
    if (input_.userKeysFollowScope && input_.scope == InstallScope::Machine && index == kUserRoot)
      return kMachineRoot;
    return index;
  }

  void Keys() {
    const std::uint16_t count = source_->KeyCount();
    log_.BeginKeys(count);
    observer_.SetStep(input_.steps.keys);
    TKeys& keys = keys_.table();
    for (std::uint32_t k = 0; k < count; ++k) {
      const auto index = static_cast<std::uint16_t>(kRootKeyCount + k);
      package::PackageKey entry = source_->Key(k);
      entry.parent = ScopeRoot(entry.parent);
      log_.AddKey(entry.name, entry.parent, entry.removeOnUndo);
      keys.push_back({entry.name, entry.parent, 0, entry.removeOnUndo});
      if (entry.view32 != 0) views_.push_back(index);
      // A key below a root starts from the root in the key's view; one below a key, from
      // that key's handle, which is in the same view.
      KeyPlace parent = KeyPlaceOf(entry.parent, keyEntries_);
      parent.view32 = entry.view32 != 0;
      const platform::KeyHandle parentHandle =
          entry.parent < kRootKeyCount ? RootHandleOf(parent) : keys[entry.parent].Handle;
      keyEntries_.push_back(entry);
      const KeyPlace place = KeyPlaceOf(index, keyEntries_);
      made_.Key(place);
      transaction_.BeforeKey(RootHandleOf(parent), parent.path, parentHandle, entry.name);
      const long status = os_.CreateKey(parentHandle, entry.name, platform::kKeyAllAccess, keys[index].Handle);
      if (status != platform::kErrorSuccess) {
        keys[index].Handle = 0;
        throw Failure("registry key cannot be created (error " + std::to_string(status) + ")");
      }
      Created(ItemKind::Key, KeyPath(index));
      ItemEnd();
    }
  }

  void Values() {
    const std::uint16_t count = source_->ValueCount();
    const std::vector<package::TypedValue>& typed = source_->Items().values;
    // The source's check keeps both together within a 16-bit count.
    log_.BeginValues(static_cast<std::uint16_t>(count + typed.size()));
    observer_.SetStep(input_.steps.values);
    const TKeys& keys = keys_.table();
    const ValueSources sources{input_.userName, input_.organization, input_.installFolder,
                               [this] { return os_.Today(); }};
    for (std::uint32_t v = 0; v < count; ++v) {
      package::PackageValue entry = source_->Value(v);
      entry.key = ScopeRoot(entry.key);
      log_.AddValue(entry.name, entry.key);
      const auto data = ValueData(entry, sources);
      // A value that cannot be set keeps its log entry; the run goes on. So does one whose
      // old state cannot be read, which is left as it is.
      const KeyPlace key = KeyPlaceOf(entry.key, keyEntries_);
      made_.Value(key, entry.name);
      if (data && transaction_.BeforeValue(RootHandleOf(key), key.path, keys[entry.key].Handle, entry.name)) {
        os_.SetValue(keys[entry.key].Handle, entry.name, data->type, data->bytes.data(),
                     static_cast<std::uint32_t>(data->bytes.size()));
        Created(ItemKind::Value, KeyPathText(key), 0, entry.name, data->type);
      }
      ItemEnd();
    }
    // Values of the other registry types, logged as the values above are.
    for (const package::TypedValue& entry : typed) {
      log_.AddValue(entry.name, entry.key);
      const RegistryData data = TypedValueData(entry, folders_);
      const KeyPlace key = KeyPlaceOf(entry.key, keyEntries_);
      made_.Value(key, entry.name);
      if (transaction_.BeforeValue(RootHandleOf(key), key.path, keys[entry.key].Handle, entry.name)) {
        os_.SetValue(keys[entry.key].Handle, entry.name, data.type, data.bytes.data(),
                     static_cast<std::uint32_t>(data.bytes.size()));
        Created(ItemKind::Value, KeyPathText(key), 0, entry.name, data.type);
      }
      ItemEnd();
    }
    keys_.CloseAll();
  }

  // Path entries, file types and URL protocols, each an item of its own.
  void RegistryItems() {
    // The keys' views first: a log cut in the sections below still names them.
    if (!views_.empty()) WriteKeyViewSection(log_, views_);
    const package::RegistryItems& items = source_->Items();
    // What an upgrade keeps of the earlier version's: the package's own, in the run's scope.
    const auto scope = static_cast<std::uint8_t>(input_.scope);
    for (const package::PathEntry& e : items.paths) made_.PathEntry(scope, PathEntryOf(FolderPath(e.folder, folders_)));
    for (const package::FileType& t : items.fileTypes) made_.FileType(scope, t.extension, t.progId);
    for (const package::UrlProtocol& p : items.urlProtocols) made_.UrlProtocol(scope, p.scheme);
    const UninstallLog* earlier = input_.earlier != nullptr && input_.earlier->log ? &*input_.earlier->log : nullptr;
    RegistryItemSteps steps(os_, transaction_, log_, folders_, installedFiles_, input_.scope, earlier,
                            [this](const CreatedItem& item) {
                              transaction_.Made(item);
                              observer_.ItemCreated(item);
                              ItemEnd();
                            });
    steps.PathEntries(items.paths);
    steps.FileTypes(items.fileTypes);
    steps.UrlProtocols(items.urlProtocols);
    steps.AssociationsDone();
  }

  void Shortcuts() {
    const std::uint16_t count = source_->ShortcutCount();
    log_.BeginShortcuts(count);
    observer_.SetStep(input_.steps.shortcuts);
    for (std::uint32_t s = 0; s < count; ++s) {
      const package::PackageShortcut entry = source_->Shortcut(s);
      const package::ShortcutVariant& chosen = package::ShortcutVariantFor(entry, input_.language, input_.langIndex);
      const std::u16string name = chosen.name + u".lnk";
      log_.AddShortcut(name, entry.folder);
      const std::u16string linkFile = FolderPath(entry.folder, folders_) + name;
      made_.File(linkFile);
      std::u16string target;
      if (chosen.targetIsFile != 0) {
        target = installedFiles_.at(chosen.target);
      } else {
        target = FolderPath(chosen.target, folders_);
      }
      // A link that cannot be saved keeps its log entry; the run goes on. So does one
      // whose place holds a file that cannot be moved aside.
      if (transaction_.BeforeFile(linkFile)) {
        const package::ShortcutDetails& d = entry.details;
        platform::LinkProperties properties;
        properties.arguments = d.arguments;
        if (d.icon != package::kNoFile) properties.iconFile = installedFiles_.at(d.icon);
        properties.iconIndex = d.iconIndex;
        properties.description = d.description;
        properties.showCommand = d.show;
        properties.appId = d.appId;
        const std::u16string workingDir = d.workingFolder != package::kNoFolder
                                              ? FolderPath(d.workingFolder, folders_)
                                              : WorkingDirectoryOf(target);
        CreateShortcut(os_, target, linkFile, workingDir, properties);
      }
      Created(ItemKind::Shortcut, linkFile);
      ItemEnd();
    }
  }

  void Complete() {
    // The whole package is read and verified before the log is saved.
    const std::optional<std::uint16_t> logFolder = source_->LogFolder();
    const std::u16string logFile =
        logFolder ? FolderPath(*logFolder, folders_) + u"Uninstall.udf" : std::u16string();
    if (logFolder) made_.File(logFile);
    RemoveEarlier();
    if (logFolder) {
      if (input_.logForm == LogForm::Sectioned) {
        logScope_.scope = input_.scope == InstallScope::User ? 1 : 0;
        WriteScopeSection(log_, logScope_);
      }
      if (!input_.languageSection.empty()) {
        log_.BeginSection(kLanguageSection);
        log_.AddSectionBytes(input_.languageSection);
        log_.EndSection();
      }
      log_.Finish();
      KeepFile(logFile);
      std::unique_ptr<platform::FileWriter> file = os_.OpenFileForWriting(logFile);
      const std::vector<std::uint8_t>& bytes = log_.Bytes();
      file->Write(bytes.data(), bytes.size());
      file->Close();
    }
    // From here on the installation stands; what was kept aside goes.
    const auto report = [this](const std::string& what) { observer_.RollbackFailed(what); };
    transaction_.Commit(report, [this](const std::u16string& file, const std::u16string& aside) {
      observer_.WaitsForRestart(file, aside);
    });
    if (earlier_) {
      earlier_->AfterCommit(made_, report);
      for (const UndoneItem& item : earlier_->Items()) observer_.EarlierItemRemoved(item);
    }
    observer_.SetProgress(Progress());
    if (const std::optional<package::FinishRun> finish = source_->Finish()) {
      observer_.OffersToStart(installedFiles_.at(finish->file), *finish);
    }
  }

  // An upgrade: what the earlier installation's log lists and this run has not made goes,
  // inside the transaction, each removal ending like an item.
  void RemoveEarlier() {
    if (!input_.earlier || !input_.earlier->log) return;
    earlier_.emplace(os_, transaction_, *input_.earlier->log, folders_);
    earlier_->Remove(made_, input_.earlier->logFile, [this] { ItemEnd(); });
  }

  void MakeFolders(const std::u16string& path) {
    if (!transaction_.BeforeFolders(path)) os_.CreateFolders(path);
  }

  // Before a file is written: an existing one is moved aside, or the run fails.
  void KeepFile(const std::u16string& path) {
    if (!transaction_.BeforeFile(path)) {
      throw Failure("the existing file \"" + Utf16ToUtf8(path) +
                    "\" cannot be moved aside (it may be in use)");
    }
  }

  std::uint32_t Progress() const {
    return source_->Progress();
  }

  void Created(ItemKind kind, std::u16string path, std::uint64_t size = 0, std::u16string valueName = {},
               std::uint32_t valueType = 0) {
    CreatedItem item;
    item.kind = kind;
    item.path = std::move(path);
    item.size = size;
    item.valueName = std::move(valueName);
    item.valueType = valueType;
    transaction_.Made(item);
    observer_.ItemCreated(item);
  }

  // A key's path from its root's name, for the observer.
  std::u16string KeyPath(std::uint16_t index) const { return KeyPathText(KeyPlaceOf(index, keyEntries_)); }

  // After every folder, file, key, value and shortcut; the next item begins.
  void ItemEnd() {
    transaction_.BeginItem();
    observer_.SetProgress(Progress());
    observer_.ProcessMessages();
    if (observer_.CancelRequested()) throw CancelConfirmed{};
  }

  platform::Platform& os_;
  const InstallInput& input_;
  InstallObserver& observer_;
  TFolders folders_;
  OpenKeys keys_;
  UninstallLogWriter log_;
  LogScope logScope_;  // the scope section's entries, written at the end
  std::unique_ptr<Format1Source> format1_;  // the source made from compressedPackage
  PackageSource* source_ = nullptr;          // input_.source, or format1_
  std::vector<std::u16string> installedFiles_;
  std::vector<package::PackageKey> keyEntries_;  // the package's keys read so far: table index 5 and up
  std::vector<std::uint16_t> views_;             // the key table indices of the keys in the 32-bit view
  Transaction transaction_;
  MadePlaces made_;                        // every place this run makes, for an upgrade
  std::optional<EarlierRemoval> earlier_;  // an upgrade's removal of the earlier installation
};

}  // namespace

InstallResult Install(platform::Platform& os, const InstallInput& input, InstallObserver& observer) {
  return Installer(os, input, observer).Run();
}

}  // namespace instkit::engine
