// Fuzzes the package readers and the validator. The first byte chooses what the rest
// is: even, an inflated package; odd, the compressed resource.
//
// Beyond "no crash, no unbounded allocation" it checks that the readers and the
// validator agree: a package the validator passes must read without error through the
// streaming readers, give the same fields, and survive a write and a second check.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/failure.h"
#include "package/license_text.h"
#include "package/package_reader.h"
#include "package/package_validator.h"
#include "package/package_writer.h"
#include "package/zlib_stream.h"

using namespace instkit;
using namespace instkit::package;

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckInflated(std::span<const std::uint8_t> bytes) {
  MemoryReader in(bytes);
  const PackageCheck check = ValidatePackage(in);
  if (check.fault) {
    Require(check.fault->offset <= bytes.size());
    return;
  }
  Require(check.packageSize == bytes.size());

  // The streaming readers the installer uses must take a sound package whole.
  MemoryReader again(bytes);
  const PackageHeader header = ReadPackageHeader(again);
  Require(again.Position() == check.bodyOffset);
  std::vector<std::vector<std::uint8_t>> data;
  const PackageBody body = ReadPackageBody(again, [&](std::size_t, const PackageFile& f, InputStream& d) {
    data.emplace_back(DataBytes(f));
    ReadExact(d, data.back().data(), data.back().size());
  });
  Require(header == check.header);
  Require(body == check.body);
  for (const auto& license : header.license) DecodeLicense(license);

  // Written back, it is sound again and reads the same.
  MemoryWriter out;
  WritePackage(
      header, body, [&](std::size_t j, const PackageFile&, OutputStream& o) { WriteBytes(o, data[j]); }, out);
  MemoryReader rewritten(out.Bytes());
  const PackageCheck second = ValidatePackage(rewritten);
  Require(!second.fault);
  Require(second.header == header && second.body == body && second.bodyOffset == check.bodyOffset);
}

void CheckCompressed(std::span<const std::uint8_t> bytes) {
  const PackageCheck check = ValidateCompressedPackage(bytes);
  try {
    const std::uint64_t size = InflatedSize(bytes);
    if (!check.fault) Require(size == check.packageSize);
  } catch (const DamagedData&) {
    Require(check.fault.has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    CheckInflated(rest);
  } else {
    CheckCompressed(rest);
  }
  return 0;
}
