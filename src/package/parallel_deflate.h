#pragma once
// One zlib stream compressed on several threads.
//
// The input is cut into pieces of a fixed size. Each piece is deflated on its own, primed
// with the 32 KiB of input before it as its dictionary (so matches reach back across the
// cut as they would in one pass), and ended on a byte boundary with an empty stored block;
// the last piece ends the deflate data. The pieces are joined in order behind one zlib
// header, and the Adler-32 of the whole input, combined from the pieces' own, closes the
// stream. What comes out is an ordinary zlib stream any inflater reads (no preset
// dictionary is asked of the reader), and its bytes depend only on the input, the level
// and the piece size, never on the number of threads.
//
// Memory stays bounded: at most two pieces per thread are held, waiting, compressing or
// compressed and not yet passed to the sink.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "records/byte_stream.h"

namespace instkit::package {

// The input bytes of one piece by default.
inline constexpr std::size_t kDeflatePieceSize = std::size_t{1} << 20;

// The number of threads to compress with: the environment variable INSTKIT_THREADS when
// it holds a number from 1 to 256, otherwise the processors the system reports (1 when
// it reports none).
unsigned CompressionThreads();

class ParallelDeflateStream final : public OutputStream {
 public:
  // level: 0..9, or -1 for zlib's default; threads: 0 asks CompressionThreads(), 1
  // compresses on the calling thread; pieceSize: the input bytes of each piece (1 byte to
  // 1 GiB). Throws Failure for another level or piece size.
  explicit ParallelDeflateStream(OutputStream& sink, int level = 9, unsigned threads = 0,
                                 std::size_t pieceSize = kDeflatePieceSize);
  // Stops and joins the threads. Without Finish() sink holds an incomplete stream.
  ~ParallelDeflateStream() override;
  ParallelDeflateStream(const ParallelDeflateStream&) = delete;
  ParallelDeflateStream& operator=(const ParallelDeflateStream&) = delete;

  // Takes n bytes; whole pieces go to the threads, and compressed pieces reach sink in
  // order as they are done. Throws Failure after Finish(), std::bad_alloc when zlib
  // cannot get its memory (on whichever thread), and whatever sink throws; after a
  // throw the stream can only be destroyed.
  void Write(const std::uint8_t* src, std::size_t n) override;
  // Compresses the rest, waits for every piece, writes the Adler-32 trailer. A second
  // call does nothing.
  void Finish();
  // Uncompressed bytes taken, compressed bytes given to sink.
  std::uint64_t BytesIn() const;
  std::uint64_t BytesOut() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace instkit::package
