#include "package/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <string>

#include "base/failure.h"
#include "package/zlib_shared.h"

namespace instkit::package {
using zlib_shared::kMaxFeed;
using zlib_shared::kPiece;
using zlib_shared::ZlibMessage;

struct InflateStream::State {
  z_stream z{};
  bool initialised = false;
  bool finished = false;
  InputStream* source = nullptr;         // null when reading from memory
  std::span<const std::uint8_t> memory;  // what is left of the compressed bytes
  std::array<std::uint8_t, kPiece> buffer{};
  std::uint64_t position = 0;

  State() {
    const int rc = inflateInit(&z);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw Failure("Cannot start inflating: " + ZlibMessage(z, rc));
    initialised = true;
  }
  ~State() {
    if (initialised) inflateEnd(&z);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Gives zlib more compressed input; avail_in stays 0 when none is left.
  void Refill() {
    if (source != nullptr) {
      const std::size_t got = source->ReadSome(buffer.data(), buffer.size());
      z.next_in = buffer.data();
      z.avail_in = static_cast<uInt>(got);
      return;
    }
    const std::size_t take = std::min(memory.size(), kMaxFeed);
    // zlib does not write through next_in; the cast only meets its older prototype.
    z.next_in = const_cast<Bytef*>(memory.data());
    z.avail_in = static_cast<uInt>(take);
    memory = memory.subspan(take);
  }
};

InflateStream::InflateStream(InputStream& source) : state_(std::make_unique<State>()) {
  state_->source = &source;
}

InflateStream::InflateStream(std::span<const std::uint8_t> compressed) : state_(std::make_unique<State>()) {
  state_->memory = compressed;
}

InflateStream::~InflateStream() = default;
InflateStream::InflateStream(InflateStream&&) noexcept = default;
InflateStream& InflateStream::operator=(InflateStream&&) noexcept = default;

std::size_t InflateStream::ReadSome(std::uint8_t* dst, std::size_t n) {
  State& s = *state_;
  if (s.finished || n == 0) return 0;
  const std::size_t want = std::min(n, kMaxFeed);
  s.z.next_out = dst;
  s.z.avail_out = static_cast<uInt>(want);
  while (s.z.avail_out > 0) {
    if (s.z.avail_in == 0) s.Refill();  // may find nothing: zlib can still hold bits
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.finished = true;
      break;
    }
    if (rc == Z_NEED_DICT) {
      throw DamagedData(
          "The compressed package asks for a preset dictionary, which the format does not allow");
    }
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
      throw DamagedData("The compressed package is damaged: " + ZlibMessage(s.z, rc));
    }
    // Z_BUF_ERROR: no progress was possible, and with room for output that means the
    // compressed input has run out before the end marker.
    if (rc == Z_BUF_ERROR && s.z.avail_in == 0) {
      if (want - s.z.avail_out > 0) break;  // deliver what came; the next read reports the cut
      throw DamagedData("The compressed package ends before its end marker (cut short)");
    }
  }
  const std::size_t produced = want - s.z.avail_out;
  s.position += produced;
  return produced;
}

std::uint64_t InflateStream::Position() const { return state_->position; }
bool InflateStream::Finished() const { return state_->finished; }

std::vector<std::uint8_t> InflateAll(std::span<const std::uint8_t> compressed, std::uint64_t maxSize) {
  InflateStream in(compressed);
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, kPiece> piece{};
  for (;;) {
    const std::size_t got = in.ReadSome(piece.data(), piece.size());
    if (got == 0) break;
    if (out.size() + got > maxSize) {
      throw DamagedData("The package inflates to more than " + std::to_string(maxSize) + " bytes");
    }
    out.insert(out.end(), piece.data(), piece.data() + got);
  }
  return out;
}

std::uint64_t InflatedSize(std::span<const std::uint8_t> compressed) {
  InflateStream in(compressed);
  std::array<std::uint8_t, kPiece> piece{};
  while (in.ReadSome(piece.data(), piece.size()) > 0) {
  }
  return in.Position();
}

}  // namespace instkit::package
