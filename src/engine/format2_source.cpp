/*
 * Serves a package's tables and file data to the installer while worker threads decode the data's
 * chunks ahead of it. Workers take chunk numbers in rising order, fill a slot for each and signal;
 * the reader waits on those slots, and its releases of low chunks let the workers go on. One mutex
 * guards the slots and counters, and a worker's exception is kept in its slot to be thrown in the
 * reader's thread. Start comes first, then each File with its FileData, RepeatData before each
 * sharer's read, and LogFolder last, since it waits for the remaining chunks.
 */
#include "engine/format2_source.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/failure.h"

namespace instkit::engine {
namespace {

// What the package's reader finds damaged ends the run as damaged.
template <typename Read>
auto Checked(Read&& read) {
  try {
    return read();
  } catch (const PackageDamaged&) {
    // Caught ahead of DamagedData so that it passes on unchanged; exception types not named here
    // pass through as they are.
    throw;
  } catch (const DamagedData& e) {
    throw PackageDamaged(e.what());
  }
}

}  // namespace


// Summed in 64 bits and capped at UINT32_MAX, so a huge package gives a full range instead of a
// wrapped, small one.
std::uint32_t Format2ProgressRange(const package::PackageBody& body) {
  std::uint64_t range = body.folders.size() + body.files.size() + body.keys.size() + body.values.size() +
                        body.shortcuts.size();
  for (const package::PackageFile& file : body.files) range += package::DataBytes(file);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(range, UINT32_MAX));
}

ChunkDecoder::ChunkDecoder(const package::Package2Head& head, std::span<const std::uint8_t> resource,
                           unsigned threads, std::size_t window)
    : head_(head), resource_(resource), window_(std::max<std::size_t>(window, 1)) {
  // More workers than chunks or window places would only wait: 8 threads, a window of 9 and 3
  // chunks give 3 workers, and no chunks give none.
  const std::size_t count = std::min<std::size_t>({threads, window_, head.chunks.size()});
  try {
    for (std::size_t i = 0; i < count; ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  } catch (...) {
    {
      // The destructor does not run when a constructor throws, so workers already started are
      // stopped and joined here.
      const std::lock_guard<Mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (Thread& worker : workers_) worker.join();
    throw;
  }
}

ChunkDecoder::~ChunkDecoder() {
  {
    // Set under the lock, or a worker between testing stop_ and going to sleep could miss the
    // wake-up and the join would never end.
    const std::lock_guard<Mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (Thread& worker : workers_) worker.join();
}

void ChunkDecoder::Work() {
  const std::size_t count = head_.chunks.size();
  for (;;) {
    std::size_t k = 0;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    {
      std::unique_lock<Mutex> lock(mutex_);
      // With low_ 4 and window_ 3, chunks 4 to 6 may be taken; chunk 7 waits until ReleaseBelow
      // raises low_.
      changed_.wait(lock, [&] { return stop_ || next_ >= count || next_ < low_ + window_; });
      if (stop_ || next_ >= count) return;
      k = next_++;
      // The number is taken and the slot made under one lock. The worker's own pointer keeps the
      // buffer alive if the slot is released during decoding.
      slots_[k].bytes = bytes;
    }
    // Tells the reader how far the decoding has come.
    const auto decoded = [&](std::size_t n) {
      {
        const std::lock_guard<Mutex> lock(mutex_);
        const auto it = slots_.find(k);
        if (it != slots_.end()) it->second.decoded = n;
      }
      changed_.notify_all();
    };
    std::exception_ptr failure;
    try {
      // Sized in full before decoding, so the buffer does not move while its start is already
      // being read. Inside the try, a failed allocation becomes this chunk's failure.
      bytes->resize(head_.chunks[k].size);
      package::DecodeChunk(head_, resource_, k, *bytes, decoded);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<Mutex> lock(mutex_);
      // A chunk released while it was being decoded is dropped.
      const auto it = slots_.find(k);
      if (it != slots_.end()) {
        it->second.failure = failure;
        it->second.ready = true;
        if (failure) it->second.bytes.reset();
      }
    }
    changed_.notify_all();
  }
}

const ChunkDecoder::Slot& ChunkDecoder::WaitFor(std::unique_lock<Mutex>& lock, std::size_t k,
                                                std::size_t end) {
  // Refused at once because the wait below could never end: no worker takes a chunk beyond the
  // window, and a released one does not come back.
  if (k < low_ || k >= head_.chunks.size() || k >= low_ + window_) {
    throw Failure("chunk " + std::to_string(k) + " is not held");
  }
  changed_.wait(lock, [&] {
    const auto it = slots_.find(k);
    return it != slots_.end() && (it->second.ready || it->second.decoded >= end);
  });
  const Slot& slot = slots_.at(k);
  if (slot.failure) Checked([&] { std::rethrow_exception(slot.failure); });
  return slot;
}

std::span<const std::uint8_t> ChunkDecoder::Chunk(std::size_t k) {
  std::unique_lock<Mutex> lock(mutex_);
  // No decoded count reaches SIZE_MAX, so this waits for ready.
  const Slot& slot = WaitFor(lock, k, SIZE_MAX);
  return *slot.bytes;
}

std::span<const std::uint8_t> ChunkDecoder::Bytes(std::size_t k, std::size_t end) {
  std::unique_lock<Mutex> lock(mutex_);
  const Slot& slot = WaitFor(lock, k, end);
  const std::span<const std::uint8_t> all(*slot.bytes);
  return slot.ready ? all : all.first(std::min(slot.decoded, all.size()));
}

void ChunkDecoder::ReleaseBelow(std::size_t k) {
  {
    const std::lock_guard<Mutex> lock(mutex_);
    // low_ only rises; a call with the same or a lower chunk does nothing.
    if (k <= low_) return;
    slots_.erase(slots_.begin(), slots_.lower_bound(k));
    low_ = k;
  }
  changed_.notify_all();
}

std::size_t ChunkDecoder::Held() const {
  const std::lock_guard<Mutex> lock(mutex_);
  return low_;
}

void Format2Source::Start() {
  head_ = Checked([&] { return package::ReadPackage2Head(resource_); });
  tables_ = Checked([&] { return package::ReadPackage2Tables(head_, resource_); });
  // The header block is no part of the run, but a package is installed only whole: its
  // check costs a few kilobytes' decoding.
  Checked([&] { package::ReadPackage2Header(head_, resource_); });
  // Files are added in rising order, so each copy's list starts with its lowest file index.
  users_.assign(tables_.objects.size(), {});
  for (std::size_t j = 0; j < tables_.fileObject.size(); ++j) {
    const std::uint32_t object = tables_.fileObject[j];
    if (object != package::kNoObject) users_.at(object).push_back(static_cast<std::uint32_t>(j));
  }
  const unsigned threads = threads_ != 0 ? threads_ : ProcessorCount();
  // The budget divided by the chunk size: chunks of 64 MiB allow 4, so 8 threads get a window of 4
  // and not 9. With 1 MiB chunks the thread count decides, giving 9.
  const std::uint64_t byBudget = std::max<std::uint64_t>(2, kDecodedBytes / std::max<std::uint32_t>(head_.chunkSize, 1));
  const auto window = static_cast<std::size_t>(std::max<std::uint64_t>(2, std::min<std::uint64_t>(threads + 1, byBudget)));
  decoder_ = std::make_unique<ChunkDecoder>(head_, resource_, threads, window);
}

// The decoding threads end before the source lets go of what they read.
void Format2Source::Stop() {
  // Joins the workers, each after the chunk in hand. A second call, as from the destructor after a
  // failed run, finds nothing to do.
  decoder_.reset();
  again_.reset();
}

std::uint16_t Format2Source::FolderCount() { return static_cast<std::uint16_t>(tables_.body.folders.size()); }

package::PackageFolder Format2Source::Folder(std::uint32_t index) {
  // Each entry handed out counts one, matching its share in Format2ProgressRange.
  ++progress_;
  return tables_.body.folders.at(index);
}

std::uint16_t Format2Source::FileCount() { return static_cast<std::uint16_t>(tables_.body.files.size()); }

package::PackageFile Format2Source::File(std::uint32_t index) {
  ++progress_;
  const package::PackageFile& entry = tables_.body.files.at(index);
  const std::uint32_t object = tables_.fileObject.at(index);
  if (object != package::kNoObject && tables_.objects.at(object).firstFile == index) {
    BeginData(index);
  } else {
    // No data follows: none, or given with the first file that shares it.
    start_ = position_ = size_ = 0;
    pinned_ = false;
    again_.reset();
  }
  return entry;
}

// Stored copies must come in rising chunk order: a copy starting in a chunk already released makes
// the decoder throw.
void Format2Source::BeginData(std::uint32_t index) {
  const package::StoredObject& object = tables_.objects[tables_.fileObject[index]];
  start_ = position_ = object.offset;
  size_ = object.size;
  again_.reset();
  const std::size_t first = ChunkOf(start_);
  // The copies before this one are written: their chunks go.
  decoder_->ReleaseBelow(first);
  const bool shared = users_[tables_.fileObject[index]].size() > 1;
  // The chunks of a shared copy stay while its other files are written, when they fit in
  // the decoder's window.
  pinned_ = shared && size_ > 0 && ChunkOf(start_ + size_ - 1) - first < decoder_->Window();
  pin_ = first;
}

// May return less than asked; empty means the copy's end. The piece is only good until the next
// call, which may release its chunk or overwrite piece_.
std::span<const std::uint8_t> Format2Source::FileData(std::size_t most) {
  const std::uint64_t end = start_ + size_;
  if (position_ >= end || most == 0) return {};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(most, end - position_));
  std::span<const std::uint8_t> piece;
  if (again_) {
    piece_.resize(n);
    n = Checked([&] { return again_->ReadSome(piece_.data(), n); });
    if (n == 0) throw StreamReadError();
    piece = std::span<const std::uint8_t>(piece_).first(n);
  } else {
    const std::size_t k = ChunkOf(position_);
    decoder_->ReleaseBelow(pinned_ ? pin_ : k);
    // A piece stops at the chunk's edge: at position 250 with chunks of 100, asking for 80 waits
    // for chunk 2 whole and returns its last 50 bytes.
    const auto offset = static_cast<std::size_t>(position_ - std::uint64_t{head_.chunkSize} * k);
    // The piece asked for as soon as it is decoded (the chunk's end with its checks).
    const std::span<const std::uint8_t> chunk = decoder_->Bytes(k, offset + n);
    if (offset >= chunk.size()) throw StreamReadError();
    n = std::min(n, chunk.size() - offset);
    piece = chunk.subspan(offset, n);
  }
  position_ += n;
  // Repeated copies count again, as the range counts every file's size.
  progress_ += n;
  return piece;
}

std::vector<PackageSource::SharedFile> Format2Source::Sharers(std::uint32_t index) {
  std::vector<SharedFile> sharers;
  const std::uint32_t object = tables_.fileObject.at(index);
  // Only the copy's first file reports sharers, so no file is written twice.
  if (object == package::kNoObject || tables_.objects.at(object).firstFile != index) return sharers;
  // The first user is index itself (the tables' check).
  for (const std::uint32_t j : users_[object]) {
    if (j != index) sharers.push_back({j, tables_.body.files[j]});
  }
  return sharers;
}

// A pinned copy is simply read again from the held chunks; otherwise a new reader decodes from
// start_, and FileData uses it until the next File.
void Format2Source::RepeatData() {
  position_ = start_;
  if (!pinned_ && size_ > 0) again_ = std::make_unique<package::DataReader>(head_, resource_, start_);
}

std::uint16_t Format2Source::KeyCount() {
  // Every file is written: what the decoder holds goes.
  pinned_ = false;
  again_.reset();
  return static_cast<std::uint16_t>(tables_.body.keys.size());
}

package::PackageKey Format2Source::Key(std::uint32_t index) {
  ++progress_;
  return tables_.body.keys.at(index);
}

std::uint16_t Format2Source::ValueCount() { return static_cast<std::uint16_t>(tables_.body.values.size()); }

package::PackageValue Format2Source::Value(std::uint32_t index) {
  ++progress_;
  return tables_.body.values.at(index);
}

std::uint16_t Format2Source::ShortcutCount() {
  return static_cast<std::uint16_t>(tables_.body.shortcuts.size());
}

package::PackageShortcut Format2Source::Shortcut(std::uint32_t index) {
  ++progress_;
  return tables_.body.shortcuts.at(index);
}

std::optional<std::uint16_t> Format2Source::LogFolder() {
  // Every chunk is checked before the log is saved, also one that no file's data reaches.
  for (std::size_t k = decoder_->Held(); k < head_.chunks.size(); ++k) {
    // Called for its wait and its exceptions; the bytes are not used. Releasing each chunk
    // afterwards moves the window on, without which the workers would stall.
    decoder_->Chunk(k);
    decoder_->ReleaseBelow(k + 1);
  }
  progress_ = Format2ProgressRange(tables_.body);
  return tables_.body.logFolder;
}

}  // namespace instkit::engine
