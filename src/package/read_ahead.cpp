/*
 * Fills a ring of buffers from a source on a worker thread and lends their bytes to a single
 * reader. The worker counts the buffers it filled and the reader those it gave back, both under
 * one mutex, and one condition variable wakes either side. The offset and the position belong to
 * the reader and need no lock.
 */
#include "package/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace instkit::package {

ReadAheadStream::ReadAheadStream(InputStream& source, std::size_t bufferSize, std::size_t bufferCount)
    : source_(source),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)),
      ring_(std::max<std::size_t>(bufferCount, 1)),
      position_(source.Position()) {
  for (Buffer& buffer : ring_) buffer.bytes.reset(new std::uint8_t[bufferSize_]);
  worker_ = Thread([this] { Produce(); });
}

ReadAheadStream::~ReadAheadStream() {
  {
    std::lock_guard<Mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void ReadAheadStream::Produce() {
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || filled_ - released_ < ring_.size(); });
    if (stop_) break;
    // A free buffer: the reader never looks at it until it is counted as filled.
    Buffer& buffer = ring_[filled_ % ring_.size()];
    lock.unlock();
    std::size_t size = 0;
    bool atEnd = false;
    std::exception_ptr failure;
    try {
      while (size < bufferSize_) {
        const std::size_t got = source_.ReadSome(buffer.bytes.get() + size, bufferSize_ - size);
        if (got == 0) {
          atEnd = true;
          break;
        }
        size += got;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    buffer.size = size;
    // An empty buffer is not counted, so each buffer Next sees holds at least one byte. A partly
    // filled one is counted even when the source then failed.
    if (size > 0) ++filled_;
    if (failure || atEnd) {
      failure_ = std::move(failure);
      break;
    }
    changed_.notify_all();
  }
  ended_ = true;
  changed_.notify_all();
}

std::span<const std::uint8_t> ReadAheadStream::Next(std::size_t n) {
  std::unique_lock<Mutex> lock(mutex_);
  // The buffer used up by earlier calls is given back only now, because the span returned last
  // still pointed into it.
  if (released_ < filled_ && offset_ == ring_[released_ % ring_.size()].size) {
    ++released_;
    offset_ = 0;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return released_ < filled_ || ended_; });
  if (released_ == filled_) {
    if (failure_) std::rethrow_exception(failure_);
    return {};
  }
  const Buffer& buffer = ring_[released_ % ring_.size()];
  // The bytes are read without the lock: the worker leaves this slot alone until released_ moves
  // past it.
  lock.unlock();
  const std::size_t count = std::min(n, buffer.size - offset_);
  const std::span<const std::uint8_t> bytes(buffer.bytes.get() + offset_, count);
  offset_ += count;
  position_ += count;
  return bytes;
}

std::size_t ReadAheadStream::ReadSome(std::uint8_t* dst, std::size_t n) {
  if (n == 0) return 0;
  const std::span<const std::uint8_t> bytes = Next(n);
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace instkit::package
