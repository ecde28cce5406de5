/*
 * Reads a package body front to back from one inflated stream and hands out its entries singly,
 * throwing DamagedData when a check finds a fault. Start must come first, and sections must be
 * asked for in the order the stream holds them, since nothing can be read twice. Counts gathered
 * in tables_ serve to check later entries, and dataLeft_ tells how much file data still stands
 * before the next entry.
 */
#include "engine/format1_source.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace instkit::engine {
namespace {

// The package is inflated into a ring of this many buffers of this size, ahead of the
// files being written.
constexpr std::size_t kInflatedBufferSize = std::size_t{1} << 20;
// Four buffers of 1,048,576 bytes bound the inflated data held in the ring to 4 MiB.
constexpr std::size_t kInflatedBufferCount = 4;

template <typename Fault>
void Refuse(const Fault& fault) {
  if (fault) throw DamagedData(fault->message);
}

}  // namespace

void Format1Source::Start() {
  package_ = std::make_unique<package::InflateStream>(compressed_);
  inflated_ = std::make_unique<package::ReadAheadStream>(*package_, kInflatedBufferSize, kInflatedBufferCount);
  cursor_ = std::make_unique<package::PackageCursor>(*inflated_);
  // Inflating starts at the package's beginning, so the header is passed over here to put the
  // cursor at the body.
  Skip(*cursor_, bodyOffset_);
}

// The inflating thread ends before the source lets go of what it reads.
void Format1Source::Stop() {
  // The cursor reads inflated_ and so goes first. Calling Stop again does no harm, which the
  // destructor relies on.
  cursor_.reset();
  inflated_.reset();
}

std::uint16_t Format1Source::FolderCount() {
  const std::uint16_t count = package::ReadSectionCount(*cursor_, package::Section::Folders);
  Refuse(package::CheckFolderCount(count, *cursor_));
  tables_.folders += count;
  return count;
}

package::PackageFolder Format1Source::Folder(std::uint32_t index) {
  package::PackageFolder entry = package::ReadPackageFolder(*cursor_, index);
  Refuse(package::CheckFolder(entry, index, *cursor_));
  return entry;
}

std::uint16_t Format1Source::FileCount() {
  const std::uint16_t count = package::ReadSectionCount(*cursor_, package::Section::Files);
  tables_.files = count;
  return count;
}

package::PackageFile Format1Source::File(std::uint32_t index) {
  // Whatever the caller left of the previous file's data is passed over.
  if (dataLeft_ > 0) Skip(*cursor_, std::exchange(dataLeft_, 0));
  package::PackageFile entry = package::ReadPackageFileHead(*cursor_, index);
  Refuse(package::CheckFile(entry, tables_, *cursor_));
  dataLeft_ = package::DataBytes(entry);
  return entry;
}

std::span<const std::uint8_t> Format1Source::FileData(std::size_t most) {
  // The minimum is taken in 64 bits before narrowing: with 5,000,000,000 bytes left and most at
  // 65,536, want is 65,536.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, most));
  if (want == 0) return {};
  const std::span<const std::uint8_t> piece = inflated_->Next(want);
  // The piece may be shorter than asked for, so its real size is counted and the caller has to
  // repeat until it gets an empty span.
  dataLeft_ -= piece.size();
  return piece;
}

std::uint16_t Format1Source::KeyCount() {
  // The last file has no following File call to pass over its unread data, so that happens here.
  if (dataLeft_ > 0) Skip(*cursor_, std::exchange(dataLeft_, 0));
  const std::uint16_t count = package::ReadSectionCount(*cursor_, package::Section::Keys);
  Refuse(package::CheckKeyCount(count, *cursor_));
  tables_.keys += count;
  return count;
}

package::PackageKey Format1Source::Key(std::uint32_t index) {
  package::PackageKey entry = package::ReadPackageKey(*cursor_, index);
  Refuse(package::CheckKey(entry, index, *cursor_));
  return entry;
}

std::uint16_t Format1Source::ValueCount() {
  return package::ReadSectionCount(*cursor_, package::Section::Values);
}

package::PackageValue Format1Source::Value(std::uint32_t index) {
  package::PackageValue entry = package::ReadPackageValue(*cursor_, index);
  Refuse(package::CheckValue(entry, tables_, *cursor_));
  return entry;
}

std::uint16_t Format1Source::ShortcutCount() {
  return package::ReadSectionCount(*cursor_, package::Section::Shortcuts);
}

package::PackageShortcut Format1Source::Shortcut(std::uint32_t index) {
  package::PackageShortcut entry = package::ReadPackageShortcut(*cursor_, index);
  Refuse(package::CheckShortcut(entry, tables_, *cursor_));
  return entry;
}

std::optional<std::uint16_t> Format1Source::LogFolder() {
  const std::optional<std::uint16_t> logFolder = package::TryReadLogFolder(*cursor_);
  if (logFolder) Refuse(package::CheckLogFolder(*logFolder, tables_, *cursor_));
  // The bar ends at the package's end: whatever follows the log folder index is
  // consumed too, which also has the inflater verify the stream's trailer.
  std::vector<std::uint8_t> rest(4096);
  while (inflated_->ReadSome(rest.data(), rest.size()) > 0) {
  }
  return logFolder;
}

std::uint32_t Format1Source::Progress() const {
  // With the body at 300 and the stream at 1,300 this gives 1,000; before Start and after Stop it
  // gives 0.
  return inflated_ ? static_cast<std::uint32_t>(inflated_->Position() - bodyOffset_) : 0;
}

}  // namespace instkit::engine
