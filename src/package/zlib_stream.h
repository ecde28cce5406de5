#pragma once
// zlib streams (RFC 1950 around deflate data) over the byte-stream interfaces.
//
// The package travels as exactly one zlib stream. Inflating is strict: a stream that
// ends before its end marker, damaged deflate data, a wrong Adler-32 trailer and a
// stream that asks for a preset dictionary all throw DamagedData, so a damaged
// package is never mistaken for a shorter one. Bytes after the end of the zlib stream
// are ignored. zlib's state is released on every path (the destructors own it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "records/byte_stream.h"

namespace instkit::package {

// Inflates a zlib stream as it is read, in bounded pieces: memory does not grow with
// the size of the package.
class InflateStream final : public InputStream {
 public:
  // Reads the compressed bytes from source, 64 KiB at a time; source must outlive
  // this stream and is read no further than it needs to.
  explicit InflateStream(InputStream& source);
  // Reads the compressed bytes from memory it does not own; they must outlive it.
  explicit InflateStream(std::span<const std::uint8_t> compressed);
  ~InflateStream() override;
  InflateStream(InflateStream&&) noexcept;
  InflateStream& operator=(InflateStream&&) noexcept;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Copies up to n inflated bytes into dst. Returns 0 only once the end marker has
  // been reached and the Adler-32 trailer verified. Throws DamagedData for a stream
  // that is cut short, damaged, has a wrong checksum or needs a preset dictionary
  // (bytes delivered before the fault stay delivered); std::bad_alloc when zlib runs
  // out of memory; whatever the source throws.
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override;
  // Inflated bytes delivered so far.
  std::uint64_t Position() const override;
  // True once the end marker was reached and the trailer verified.
  bool Finished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Compresses what is written to it into a zlib stream on sink. Level 9 (the default)
// gives the stream header 78 DA. Finish() must be called to end the stream; a stream
// destroyed without it leaves sink holding an incomplete (undecodable) zlib stream.
class DeflateStream final : public OutputStream {
 public:
  // level: 0..9, or -1 for zlib's default. Throws Failure for any other level,
  // std::bad_alloc when zlib cannot get its memory.
  explicit DeflateStream(OutputStream& sink, int level = 9);
  ~DeflateStream() override;
  DeflateStream(DeflateStream&&) noexcept;
  DeflateStream& operator=(DeflateStream&&) noexcept;
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Compresses n bytes, passing compressed output to sink as it fills 64 KiB.
  // Throws Failure after Finish(), and whatever sink throws.
  void Write(const std::uint8_t* src, std::size_t n) override;
  // Flushes the rest, writes the Adler-32 trailer and ends the stream. A second call
  // does nothing.
  void Finish();
  // Uncompressed bytes taken, compressed bytes given to sink.
  std::uint64_t BytesIn() const;
  std::uint64_t BytesOut() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Inflates a whole zlib stream into memory. Throws DamagedData as InflateStream does,
// and also when the inflated size would exceed maxSize (so a small hostile stream
// cannot claim unbounded memory).
std::vector<std::uint8_t> InflateAll(std::span<const std::uint8_t> compressed,
                                     std::uint64_t maxSize = UINT64_MAX);

// The inflated size of a whole zlib stream, counted in bounded pieces without keeping
// the bytes; the trailer is verified. Throws DamagedData as InflateStream does.
std::uint64_t InflatedSize(std::span<const std::uint8_t> compressed);

// Compresses bytes into one complete zlib stream.
std::vector<std::uint8_t> DeflateAll(std::span<const std::uint8_t> bytes, int level = 9);

}  // namespace instkit::package
