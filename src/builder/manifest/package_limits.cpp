#include "builder/manifest/package_limits.h"

#include <algorithm>

#include "package/package_writer.h"

namespace instkit::builder {
namespace {

// Counts what is written and keeps nothing.
class CountingStream final : public OutputStream {
 public:
  void Write(const std::uint8_t*, std::size_t n) override { count += n; }
  std::uint64_t count = 0;
};

}  // namespace

std::uint64_t PackageBytes(const package::PackageHeader& header, const package::PackageBody& body) {
  CountingStream count;
  static const std::uint8_t zeros[65536] = {};
  package::WritePackage(
      header, body,
      [](std::size_t, const package::PackageFile& file, OutputStream& out) {
        for (std::int64_t left = file.size; left > 0; left -= sizeof zeros) {
          out.Write(zeros, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof zeros)));
        }
      },
      count);
  return count.count;
}

}  // namespace instkit::builder
