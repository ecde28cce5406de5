#pragma once
// Format 2's body as an engine::PackageSource. The head and the tables are read and
// checked when the run starts (package/format2.h); the chunks of file data are decoded
// ahead of the files being written, on one thread per core, each chunk checked by
// DecodeChunk as it is decoded, so a damaged chunk fails the run the moment it is
// reached. At most a few chunks are held at once (kDecodedBytes), whatever the package's
// size.
//
// Files with equal contents share one stored copy: the engine writes every file that
// shares it right after the first (Sharers, RepeatData), from the chunks still held, so
// the copy is decoded once. A copy that spans more chunks than are held at once is
// decoded again for each further file (checked again).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "base/threads.h"
#include "engine/package_source.h"
#include "package/format2.h"

namespace instkit::engine {

// The most decompressed bytes the chunks decoded ahead may hold together; at least two
// chunks are held whatever their size.
inline constexpr std::uint64_t kDecodedBytes = std::uint64_t{256} << 20;

// The progress range of a format 2 package's run with Format2Source: every file's data
// bytes (each file counted, shared or not) plus one for every entry of every table.
std::uint32_t Format2ProgressRange(const package::PackageBody& body);

// Decodes a package's chunks in order on worker threads, at most `window` chunks ahead of
// the oldest one its reader still holds. A chunk's bytes may be read while it is decoded
// (Bytes).
class ChunkDecoder {
 public:
  // head and resource must outlive the decoder. threads: decoding threads (at least 1).
  ChunkDecoder(const package::Package2Head& head, std::span<const std::uint8_t> resource, unsigned threads,
               std::size_t window);
  // Stops the workers after the chunk each is decoding and waits for them.
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // Chunk k's decoded bytes, waiting for the whole chunk and its checks; valid until
  // ReleaseBelow passes k. k must not be below what was released. Throws what DecodeChunk
  // threw for k.
  std::span<const std::uint8_t> Chunk(std::size_t k);
  // The start of chunk k's decoded bytes, at least `end` of them (waiting while the
  // decoding reaches them) and all that are decoded: the bytes of an LZMA chunk are
  // handed out as they are decoded, before the chunk is checked whole, so that writing
  // goes along with decoding. The chunk's last step comes only with its checks, and a
  // run reads every chunk to its end (Chunk) before it is complete, so a chunk that fails
  // its checks still fails the run, which gives back what was written from it. Throws
  // what DecodeChunk threw for k once it reaches what was asked for, or earlier.
  std::span<const std::uint8_t> Bytes(std::size_t k, std::size_t end);
  // The reader needs no chunk below k any more.
  void ReleaseBelow(std::size_t k);
  // The lowest chunk still held or to come.
  std::size_t Held() const;
  std::size_t Window() const { return window_; }

 private:
  struct Slot {
    // Shared with the worker that decodes into it, which may outlive a release.
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    std::size_t decoded = 0;  // bytes from the start decoded for good, before ready
    std::exception_ptr failure;
    bool ready = false;
  };
  // Waits until chunk k is decoded to end or ready (or failed); the lock is held.
  const Slot& WaitFor(std::unique_lock<Mutex>& lock, std::size_t k, std::size_t end);
  void Work();

  const package::Package2Head& head_;
  std::span<const std::uint8_t> resource_;
  std::size_t window_;
  mutable Mutex mutex_;
  CondVar changed_;
  std::map<std::size_t, Slot> slots_;  // chunks handed to a worker and not released
  std::size_t next_ = 0;               // the next chunk to hand to a worker
  std::size_t low_ = 0;                // chunks below are released
  bool stop_ = false;
  std::vector<Thread> workers_;
};

class Format2Source final : public PackageSource {
 public:
  // resource: the whole package (a format 2 "InstallData"), which must outlive this
  // source. threads: decoding threads, 0 for one per core.
  explicit Format2Source(std::span<const std::uint8_t> resource, unsigned threads = 0)
      : resource_(resource), threads_(threads) {}
  ~Format2Source() override { Stop(); }

  // Reads and checks the head, the header block and the tables (PackageDamaged when they
  // fail), then starts decoding.
  void Start() override;
  void Stop() override;

  std::uint16_t FolderCount() override;
  package::PackageFolder Folder(std::uint32_t index) override;
  std::uint16_t FileCount() override;
  package::PackageFile File(std::uint32_t index) override;
  std::span<const std::uint8_t> FileData(std::size_t most) override;
  std::vector<SharedFile> Sharers(std::uint32_t index) override;
  void RepeatData() override;
  std::uint16_t KeyCount() override;
  package::PackageKey Key(std::uint32_t index) override;
  std::uint16_t ValueCount() override;
  package::PackageValue Value(std::uint32_t index) override;
  std::uint16_t ShortcutCount() override;
  package::PackageShortcut Shortcut(std::uint32_t index) override;
  std::optional<package::FinishRun> Finish() override { return tables_.body.finish; }
  std::optional<std::uint16_t> LogFolder() override;
  const package::RegistryItems& Items() override { return tables_.body.items; }
  bool HasKeyViews() override {
    return std::any_of(tables_.body.keys.begin(), tables_.body.keys.end(),
                       [](const package::PackageKey& k) { return k.view32 != 0; });
  }

  std::uint32_t Progress() const override { return static_cast<std::uint32_t>(progress_); }

 private:
  // Points the data at file index's stored copy.
  void BeginData(std::uint32_t index);
  std::size_t ChunkOf(std::uint64_t position) const { return static_cast<std::size_t>(position / head_.chunkSize); }

  std::span<const std::uint8_t> resource_;
  unsigned threads_;
  package::Package2Head head_;
  package::Package2Tables tables_;
  std::vector<std::vector<std::uint32_t>> users_;  // per stored copy: the files that use it
  std::unique_ptr<ChunkDecoder> decoder_;
  std::uint64_t progress_ = 0;
  // The current file's data: [start_, start_ + size) of the package's data, read up to
  // position_; chunks from pin_ on are kept for RepeatData while its sharers are written.
  std::uint64_t start_ = 0, size_ = 0, position_ = 0;
  std::size_t pin_ = 0;
  bool pinned_ = false;
  // A copy decoded again for RepeatData when its chunks are no longer held.
  std::unique_ptr<package::DataReader> again_;
  std::vector<std::uint8_t> piece_;
};

}  // namespace instkit::engine
