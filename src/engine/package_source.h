#pragma once
// What the engine installs from: a package's body, entry by entry, in the order the
// engine acts on it (folders, then each file with its data in pieces, then keys, values,
// shortcuts and the log folder). Every entry it gives has passed the package's entry
// checks (package/package_checks.h), the same the start-up check makes, so a package
// that check let through is never refused half-way.
//
// Implementations: Format1Source (engine/format1_source.h), which inflates the one zlib
// stream of format 1 as the run goes, and Format2Source (engine/format2_source.h), which
// decodes format 2's chunks ahead on every core.
//
// Failures are exceptions (base/failure.h): DamagedData for an entry that breaks a rule
// or data that does not decode, StreamReadError for a package that ends too soon.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "package/package.h"

namespace instkit::engine {

// Thrown by a source that finds its package damaged during the run, past what the
// start-up check could see (format 2's chunk whose decoded bytes fail their check): the
// run is given back and ends InstallResult::Damaged.
class PackageDamaged : public DamagedData {
 public:
  using DamagedData::DamagedData;
};

class PackageSource {
 public:
  virtual ~PackageSource() = default;

  // Begins reading; called once, before anything else. May start threads of its own.
  virtual void Start() = 0;
  // Ends whatever Start began: nothing is read afterwards. Called when a run stops
  // before its end; the destructor stops too.
  virtual void Stop() = 0;

  // Each section's count, then its entries in stored order, index 0 up; a caller reads
  // the sections in this order and every entry of each.
  virtual std::uint16_t FolderCount() = 0;
  virtual package::PackageFolder Folder(std::uint32_t index) = 0;
  virtual std::uint16_t FileCount() = 0;
  // File `index`'s entry; its data (package::DataBytes(entry) bytes) follows through
  // FileData before the next file.
  virtual package::PackageFile File(std::uint32_t index) = 0;
  // The next bytes of the current file's data, at most `most` (above 0) and never past
  // its end, valid until the next call; empty only when the package ends inside them.
  virtual std::span<const std::uint8_t> FileData(std::size_t most) = 0;
  // A later file whose data equals file `index`'s, with its entry.
  struct SharedFile {
    std::uint32_t index = 0;
    package::PackageFile entry;
  };
  // Called once File(index)'s data has been taken whole: the later files whose data the
  // package stores once with it, in table order. The caller writes each of them at once,
  // taking the data again through RepeatData and FileData; at their own turn File still
  // gives their entry, with no data to follow. Format 1 stores every file's data apart:
  // none.
  virtual std::vector<SharedFile> Sharers(std::uint32_t /*index*/) { return {}; }
  // Begins the last file's data again from its first byte, for the next of its Sharers.
  virtual void RepeatData() {}
  virtual std::uint16_t KeyCount() = 0;
  virtual package::PackageKey Key(std::uint32_t index) = 0;
  virtual std::uint16_t ValueCount() = 0;
  virtual package::PackageValue Value(std::uint32_t index) = 0;
  virtual std::uint16_t ShortcutCount() = 0;
  virtual package::PackageShortcut Shortcut(std::uint32_t index) = 0;
  // The folder of the uninstall log, if the package names one; afterwards the whole
  // package has been read and verified to its end.
  virtual std::optional<std::uint16_t> LogFolder() = 0;
  // The registry items only format 2 carries (package/registry_items.h), checked; valid
  // from Start on. Format 1 has none.
  virtual const package::RegistryItems& Items() {
    static const package::RegistryItems kNone;
    return kNone;
  }
  // Whether a key of the package lives in the 32-bit registry view (format 2 only); valid
  // from Start on.
  virtual bool HasKeyViews() { return false; }
  // The program the last page offers to start, if the package names one (format 2 only);
  // read after LogFolder.
  virtual std::optional<package::FinishRun> Finish() { return std::nullopt; }

  // How far the run has come, for the progress bar: 0 at the start, growing as entries
  // and data are taken, in the units of the range the caller set (format 1: the body's
  // inflated bytes).
  virtual std::uint32_t Progress() const = 0;
};

}  // namespace instkit::engine
