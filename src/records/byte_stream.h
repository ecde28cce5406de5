#pragma once
// Little-endian reading and writing of the package and the uninstall log.
//
// Every read is read-exactly: when the source holds fewer bytes than asked, the read
// throws StreamReadError ("Stream read error") and the position is left wherever the
// source stopped. Multi-byte values are assembled byte by byte, never by casting.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace instkit {

// A forward source of bytes: the memory reader below, or an inflating stream.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Copies up to n bytes into dst; returns how many, 0 only at the end of the data.
  // May throw a Failure when the source is damaged.
  virtual std::size_t ReadSome(std::uint8_t* dst, std::size_t n) = 0;
  // Bytes consumed since the start of the data.
  virtual std::uint64_t Position() const = 0;
};

// Fills dst completely or throws StreamReadError.
void ReadExact(InputStream& in, std::uint8_t* dst, std::size_t n);
// Reads and drops n bytes, or throws StreamReadError.
void Skip(InputStream& in, std::uint64_t n);

std::uint8_t ReadU8(InputStream& in);
std::uint16_t ReadU16(InputStream& in);
std::uint32_t ReadU32(InputStream& in);
std::int64_t ReadI64(InputStream& in);

// Reads from bytes it does not own; the bytes must outlive the reader.
class MemoryReader final : public InputStream {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override;
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const { return bytes_.size(); }
  // Positions beyond the end are clamped to the end.
  void Seek(std::uint64_t pos);
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A sink of bytes: a growing memory buffer, a file, a deflating stream.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Takes all n bytes or throws a Failure.
  virtual void Write(const std::uint8_t* src, std::size_t n) = 0;
};

void WriteU8(OutputStream& out, std::uint8_t v);
void WriteU16(OutputStream& out, std::uint16_t v);
void WriteU32(OutputStream& out, std::uint32_t v);
void WriteI64(OutputStream& out, std::int64_t v);
inline void WriteBytes(OutputStream& out, std::span<const std::uint8_t> bytes) {
  out.Write(bytes.data(), bytes.size());
}

class MemoryWriter final : public OutputStream {
 public:
  void Write(const std::uint8_t* src, std::size_t n) override;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }
  // Writes v over the four bytes at `at`, which were written before.
  void PatchU32(std::size_t at, std::uint32_t v);

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace instkit
