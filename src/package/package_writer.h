#pragma once
// Writing the installation package, byte for byte in the layout the stub reads.
//
// The writer is faithful, not judging: it writes the references it is given as they
// stand (a builder runs ValidatePackage over its result; tests write broken packages
// on purpose). It refuses only what the layout cannot hold, so that what is written
// always reads back as what was given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/failure.h"
#include "package/package.h"
#include "records/byte_stream.h"

namespace instkit::package {

// Writes file fileNumber's data: exactly file.size bytes to out when size > 0, nothing
// otherwise. The builder streams each file from disk through it.
using FileDataSource =
    std::function<void(std::size_t fileNumber, const PackageFile& file, OutputStream& out)>;

// Passes one file's data through and holds its source to the size the file declares:
// Write throws Failure before a byte past it reaches out, Close when the source gave fewer.
// Both formats' writers stream each file through one.
class ExactWriter final : public OutputStream {
 public:
  ExactWriter(OutputStream& out, std::uint64_t expected, std::size_t fileNumber)
      : out_(out), left_(expected), expected_(expected), fileNumber_(fileNumber) {}
  void Write(const std::uint8_t* src, std::size_t n) override {
    if (n > left_) Fail(expected_ - left_ + n);
    out_.Write(src, n);
    left_ -= n;
  }
  void Close() const {
    if (left_ > 0) Fail(expected_ - left_);
  }

 private:
  [[noreturn]] void Fail(std::uint64_t got) const {
    throw Failure("File " + std::to_string(fileNumber_) + " declares " + std::to_string(expected_) +
                  " bytes but its source gave " + (got > expected_ ? "more" : std::to_string(got)));
  }
  OutputStream& out_;
  std::uint64_t left_;
  std::uint64_t expected_;
  std::size_t fileNumber_;
};

// Writes fields 1..9 in stored order; the bytes written are the body offset.
// Throws Failure for a string longer than 65,535 UTF-16 units.
void WritePackageHeader(const PackageHeader& header, OutputStream& out);

// Writes the five sections, each file's data from source, and LogFolder when the body
// names one. Throws Failure for a section of more than 65,535 entries, a string longer
// than 65,535 units, or a source that writes a different number of bytes than the
// file's size (checked as it writes: the excess never reaches out); whatever source
// or out throw. After a throw, out holds an incomplete package.
void WritePackageBody(const PackageBody& body, const FileDataSource& source, OutputStream& out);

// The header, then the body: the whole inflated package. Pass a DeflateStream as out
// (and Finish it) to get the compressed resource.
void WritePackage(const PackageHeader& header, const PackageBody& body, const FileDataSource& source,
                  OutputStream& out);

}  // namespace instkit::package
