#pragma once
// Reading a stream ahead of its reader on a thread of its own.
//
// The installer inflates the package on one thread while it writes files on another:
// a ReadAheadStream fills a small ring of buffers from its source on a worker thread,
// and its reader takes the bytes from the ring. Memory stays bounded by the ring.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/threads.h"
#include "records/byte_stream.h"

namespace instkit::package {

class ReadAheadStream final : public InputStream {
 public:
  // Starts reading source on a worker thread at once. source must outlive this stream
  // and must not be used by anyone else while it exists. Throws std::bad_alloc when
  // the ring cannot be had, a Failure (std::system_error on some systems) when the
  // thread cannot be started.
  explicit ReadAheadStream(InputStream& source, std::size_t bufferSize = std::size_t{1} << 20,
                           std::size_t bufferCount = 4);
  // Stops the worker and waits for it; the worker stops after the source's read under
  // way, whatever the reader took.
  ~ReadAheadStream() override;
  ReadAheadStream(const ReadAheadStream&) = delete;
  ReadAheadStream& operator=(const ReadAheadStream&) = delete;

  // The next bytes, at most n, in the ring's own memory: valid until the next call of
  // Next or ReadSome. Empty only at the end of the source. Once the bytes the source
  // gave before a failure are taken, throws (again at every call) what the source threw.
  std::span<const std::uint8_t> Next(std::size_t n);

  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override;
  // The source's position when this stream was made, plus the bytes taken since.
  std::uint64_t Position() const override { return position_; }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
  };

  void Produce();

  InputStream& source_;
  std::size_t bufferSize_;
  std::vector<Buffer> ring_;
  Mutex mutex_;
  CondVar changed_;
  // Buffers filled by the worker and buffers given back by the reader, counted from the
  // start; buffer k lives in ring_[k % ring_.size()].
  std::uint64_t filled_ = 0;
  std::uint64_t released_ = 0;
  bool ended_ = false;  // the worker has stopped: end of source, failure or stop
  bool stop_ = false;
  std::exception_ptr failure_;
  // The reader's side, touched by the reader only.
  std::size_t offset_ = 0;  // in buffer released_
  std::uint64_t position_;
  Thread worker_;
};

}  // namespace instkit::package
