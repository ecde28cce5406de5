// The compressing half of zlib_stream.h, in an object of its own: the programs that only
// inflate (the setup) then never link zlib's deflate.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "base/failure.h"
#include "package/zlib_shared.h"
#include "package/zlib_stream.h"

namespace instkit::package {
using zlib_shared::kMaxFeed;
using zlib_shared::kPiece;
using zlib_shared::ZlibMessage;

// Reached only through a pointer so that its address never changes: zlib's deflate state points
// back at its z_stream, and moving a DeflateStream therefore moves just the unique_ptr. Copying is
// deleted for the same reason, and because two copies would both call deflateEnd.
struct DeflateStream::State {
  z_stream z{};
  bool initialised = false;
  bool finished = false;
  // Not owned. It is set right after construction, and Pump uses it without a null check.
  OutputStream* sink = nullptr;
  std::array<std::uint8_t, kPiece> buffer{};
  std::uint64_t in = 0;
  std::uint64_t out = 0;

  explicit State(int level) {
    if (level < -1 || level > 9) throw Failure("Compression level must be 0 to 9, or -1");
    const int rc = deflateInit(&z, level);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw Failure("Cannot start deflating: " + ZlibMessage(z, rc));
    initialised = true;
  }
  ~State() {
    if (initialised) deflateEnd(&z);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Runs deflate over the current input with flush, passing every full or final
  // buffer to the sink. Returns deflate's last code.
  int Pump(int flush) {
    int rc = Z_OK;
    // Runs at least once, even with no input. With Z_NO_FLUSH, room left in the buffer means that
    // deflate has taken all its input; with Z_FINISH the loop goes on to Z_STREAM_END. When output
    // fills the 65536 bytes exactly, one more call may return Z_BUF_ERROR with nothing written,
    // which is harmless, so only Z_STREAM_ERROR throws.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw Failure("Deflating failed: " + ZlibMessage(z, rc));
      const std::size_t have = buffer.size() - z.avail_out;
      if (have > 0) {
        sink->Write(buffer.data(), have);
        out += have;
      }
      // A full output buffer may hide more pending output.
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return rc;
  }
};

DeflateStream::DeflateStream(OutputStream& sink, int level) : state_(std::make_unique<State>(level)) {
  state_->sink = &sink;
}

DeflateStream::~DeflateStream() = default;
DeflateStream::DeflateStream(DeflateStream&&) noexcept = default;
DeflateStream& DeflateStream::operator=(DeflateStream&&) noexcept = default;

void DeflateStream::Write(const std::uint8_t* src, std::size_t n) {
  State& s = *state_;
  if (s.finished) throw Failure("Write to a finished compressed stream");
  while (n > 0) {
    // avail_in is a uInt, so a large n goes in slices: 2.5 GiB is fed as 1, 1 and 0.5 GiB.
    const std::size_t take = std::min(n, kMaxFeed);
    s.z.next_in = const_cast<Bytef*>(src);
    s.z.avail_in = static_cast<uInt>(take);
    s.Pump(Z_NO_FLUSH);
    s.in += take;
    src += take;
    n -= take;
  }
}

void DeflateStream::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  s.Pump(Z_FINISH);
  // Set only once Pump has returned, so a sink that throws leaves the stream unfinished.
  s.finished = true;
}

std::uint64_t DeflateStream::BytesIn() const { return state_->in; }
std::uint64_t DeflateStream::BytesOut() const { return state_->out; }

std::vector<std::uint8_t> DeflateAll(std::span<const std::uint8_t> bytes, int level) {
  MemoryWriter out;
  DeflateStream deflater(out, level);
  deflater.Write(bytes.data(), bytes.size());
  deflater.Finish();
  return out.Take();
}

}  // namespace instkit::package
