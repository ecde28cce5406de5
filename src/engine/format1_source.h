#pragma once
// Format 1's body as an engine::PackageSource: the one zlib stream is inflated on a
// thread of its own into a small ring of buffers (package/read_ahead.h) as the run goes,
// and each entry is read and checked as the engine asks for it, so memory does not grow
// with the package and the first file is written while the rest still inflates.

#include <cstdint>
#include <memory>

#include "engine/package_source.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/read_ahead.h"
#include "package/zlib_stream.h"
#include "records/byte_stream.h"

namespace instkit::engine {

class Format1Source final : public PackageSource {
 public:
  // compressed: the zlib stream at its start, which must outlive this source; bodyOffset:
  // where the body starts in the inflated package (the header's end).
  Format1Source(InputStream& compressed, std::uint64_t bodyOffset)
      : compressed_(compressed), bodyOffset_(bodyOffset) {}
  ~Format1Source() override { Stop(); }

  void Start() override;
  void Stop() override;

  std::uint16_t FolderCount() override;
  package::PackageFolder Folder(std::uint32_t index) override;
  std::uint16_t FileCount() override;
  package::PackageFile File(std::uint32_t index) override;
  std::span<const std::uint8_t> FileData(std::size_t most) override;
  std::uint16_t KeyCount() override;
  package::PackageKey Key(std::uint32_t index) override;
  std::uint16_t ValueCount() override;
  package::PackageValue Value(std::uint32_t index) override;
  std::uint16_t ShortcutCount() override;
  package::PackageShortcut Shortcut(std::uint32_t index) override;
  std::optional<std::uint16_t> LogFolder() override;

  // The body bytes inflated and taken so far.
  std::uint32_t Progress() const override;

 private:
  InputStream& compressed_;
  std::uint64_t bodyOffset_;
  std::unique_ptr<package::InflateStream> package_;
  std::unique_ptr<package::ReadAheadStream> inflated_;  // reads package_ on a thread of its own
  std::unique_ptr<package::PackageCursor> cursor_;      // reads inflated_, naming each field
  package::TableSizes tables_;
  std::uint64_t dataLeft_ = 0;  // of the current file
};

}  // namespace instkit::engine
