#include "builder/package_check.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "package/parallel_deflate.h"

namespace instkit {

namespace {

// Decompresses every chunk of a format 2 package on every core and checks it: the
// setup checks each chunk as it installs, the builder's commands check them all first.
std::optional<package::PackageFault> CheckChunks(const package::Package2Head& head,
                                                 std::span<const std::uint8_t> resource) {
  const std::size_t threads = std::min<std::size_t>(package::CompressionThreads(), head.chunks.size());
  std::vector<std::optional<package::PackageFault>> faults(head.chunks.size());
  const auto work = [&](std::size_t first) {
    for (std::size_t k = first; k < head.chunks.size(); k += threads) {
      try {
        package::DecodeChunk(head, resource, k);
      } catch (const Failure& e) {
        faults[k] = package::PackageFault{e.what(), head.chunks[k].offset};
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work, t);
  if (threads > 0) work(0);
  for (std::thread& w : workers) w.join();
  for (auto& f : faults) {
    if (f) return f;
  }
  return std::nullopt;
}

// The check of a format 2 package: the start-up check's, then every chunk.
package::PackageCheck CheckFormat2(std::span<const std::uint8_t> resource,
                                   std::optional<package::Package2>* package2) {
  package::Package2Check c2 = package::ValidatePackage2(resource);
  package::PackageCheck check;
  check.fault = c2.fault;
  if (!check.fault) check.fault = CheckChunks(c2.package.head, resource);
  if (check.fault) return check;
  check.header = c2.package.header;
  check.body = c2.package.tables.body;
  check.packageSize = c2.package.head.dataSize;
  if (package2) *package2 = std::move(c2.package);
  return check;
}

}  // namespace

package::PackageCheck CheckAnyPackage(std::span<const std::uint8_t> compressed,
                                      std::optional<package::Package2>* package2) {
  if (package::FormatOf(compressed) == package::PackageFormat::Two) return CheckFormat2(compressed, package2);
  return package::ValidateCompressedPackage(compressed);
}

}  // namespace instkit
