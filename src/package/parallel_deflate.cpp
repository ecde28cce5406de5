#include "package/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"

namespace instkit::package {
namespace {

// Deflate's window: the most a match can reach back, so the most a dictionary can give.
constexpr std::size_t kWindow = std::size_t{32} * 1024;
// zlib counts a piece's bytes in uInt.
constexpr std::size_t kMaxPieceSize = std::size_t{1} << 30;

// The two bytes deflateInit writes for this level (a 32 KiB window, no dictionary).
std::uint16_t ZlibHeader(int level) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((15 - 8) << 4)) << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  return static_cast<std::uint16_t>(header);
}

struct Piece {
  std::vector<std::uint8_t> dictionary;  // the input just before this piece, at most 32 KiB
  std::vector<std::uint8_t> input;       // emptied once compressed
  std::size_t inputSize = 0;
  bool last = false;
  std::vector<std::uint8_t> output;
  uLong adler = 0;
  bool done = false;
  std::exception_ptr error;
};

// Raw deflate of one piece: it ends on a byte boundary (an empty stored block) or, for
// the last, with the final block.
void Compress(Piece& p, int level) {
  p.adler = adler32(adler32(0, nullptr, 0), p.input.data(), static_cast<uInt>(p.input.size()));
  z_stream z{};
  int rc = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) throw Failure("Cannot start deflating: zlib error " + std::to_string(rc));
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  if (!p.dictionary.empty()) {
    deflateSetDictionary(&z, p.dictionary.data(), static_cast<uInt>(p.dictionary.size()));
  }
  // Room for the worst case and the flush's marker; grown when even that is not enough.
  p.output.resize(deflateBound(&z, static_cast<uLong>(p.input.size())) + 16);
  z.next_in = p.input.data();
  z.avail_in = static_cast<uInt>(p.input.size());
  std::size_t used = 0;
  const int flush = p.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = p.output.data() + used;
    z.avail_out = static_cast<uInt>(p.output.size() - used);
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw Failure("Deflating failed");
    used = p.output.size() - z.avail_out;
    const bool complete = p.last ? rc == Z_STREAM_END : z.avail_out > 0 && z.avail_in == 0;
    if (complete) break;
    p.output.resize(p.output.size() * 2);
  }
  p.output.resize(used);
  p.output.shrink_to_fit();
  p.input = {};
}

}  // namespace

unsigned CompressionThreads() {
  if (const char* text = std::getenv("INSTKIT_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1 && n <= 256) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct ParallelDeflateStream::State {
  OutputStream* sink = nullptr;
  int level = 9;
  unsigned threads = 1;
  std::size_t pieceSize = kDeflatePieceSize;
  std::vector<std::uint8_t> current;           // the piece being filled
  std::vector<std::uint8_t> history;           // the last 32 KiB of input before current
  std::deque<std::shared_ptr<Piece>> pending;  // given out, in stream order
  uLong adler = 1;
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  bool headerWritten = false;
  bool finished = false;

  std::mutex mutex;
  std::condition_variable work;              // a piece was queued, or the workers must stop
  std::condition_variable done;              // a piece was compressed
  std::deque<std::shared_ptr<Piece>> queue;  // not yet taken by a worker
  bool stopping = false;
  std::vector<std::thread> workers;

  ~State() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Piece> p;
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        p = std::move(queue.front());
        queue.pop_front();
      }
      try {
        Compress(*p, level);
      } catch (...) {
        p->error = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        p->done = true;
      }
      done.notify_all();
    }
  }

  void Emit(const std::uint8_t* bytes, std::size_t n) {
    sink->Write(bytes, n);
    out += n;
  }

  // Passes the oldest piece to the sink once it is compressed.
  void EmitOldest() {
    std::shared_ptr<Piece> p = std::move(pending.front());
    pending.pop_front();
    if (threads > 1) {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return p->done; });
    }
    if (p->error) std::rethrow_exception(p->error);
    if (!headerWritten) {
      const std::uint16_t header = ZlibHeader(level);
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(header >> 8),
                                     static_cast<std::uint8_t>(header)};
      Emit(bytes, 2);
      headerWritten = true;
    }
    Emit(p->output.data(), p->output.size());
    adler = adler32_combine(adler, p->adler, static_cast<z_off_t>(p->inputSize));
    if (p->last) {
      const std::uint8_t trailer[4] = {
          static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
          static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
      Emit(trailer, 4);
    }
  }

  // Hands the current piece out and keeps its end as the next piece's dictionary.
  void Dispatch(bool last) {
    auto p = std::make_shared<Piece>();
    p->dictionary = history;
    p->inputSize = current.size();
    p->last = last;
    if (current.size() >= kWindow) {
      history.assign(current.end() - kWindow, current.end());
    } else {
      history.insert(history.end(), current.begin(), current.end());
      if (history.size() > kWindow) history.erase(history.begin(), history.end() - kWindow);
    }
    p->input = std::move(current);
    current = {};
    if (!last) current.reserve(pieceSize);
    pending.push_back(p);
    if (threads <= 1) {
      Compress(*p, level);
      p->done = true;
    } else {
      {
        const std::lock_guard lock(mutex);
        queue.push_back(p);
      }
      work.notify_one();
    }
    while (pending.size() > (last ? 0 : 2 * std::size_t{threads})) EmitOldest();
  }
};

ParallelDeflateStream::ParallelDeflateStream(OutputStream& sink, int level, unsigned threads,
                                             std::size_t pieceSize)
    : state_(std::make_unique<State>()) {
  if (level < -1 || level > 9) throw Failure("Compression level must be 0 to 9, or -1");
  if (pieceSize == 0 || pieceSize > kMaxPieceSize)
    throw Failure("The piece size of parallel compression must be 1 byte to 1 GiB");
  State& s = *state_;
  s.sink = &sink;
  s.level = level;
  s.threads = threads == 0 ? CompressionThreads() : threads;
  s.pieceSize = pieceSize;
  s.current.reserve(std::min(pieceSize, kDeflatePieceSize));
  if (s.threads > 1) {
    for (unsigned i = 0; i < s.threads; ++i) s.workers.emplace_back([&s] { s.Work(); });
  }
}

ParallelDeflateStream::~ParallelDeflateStream() = default;

void ParallelDeflateStream::Write(const std::uint8_t* src, std::size_t n) {
  State& s = *state_;
  if (s.finished) throw Failure("Write to a finished compressed stream");
  while (n > 0) {
    const std::size_t take = std::min(n, s.pieceSize - s.current.size());
    s.current.insert(s.current.end(), src, src + take);
    s.in += take;
    src += take;
    n -= take;
    if (s.current.size() == s.pieceSize) s.Dispatch(false);
  }
}

void ParallelDeflateStream::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.Dispatch(true);
  s.finished = true;
}

std::uint64_t ParallelDeflateStream::BytesIn() const { return state_->in; }
std::uint64_t ParallelDeflateStream::BytesOut() const { return state_->out; }

}  // namespace instkit::package
