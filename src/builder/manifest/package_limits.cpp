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

std::uint64_t PackageBytes(const package::PackageHeader& header, const package::PackageBody& given) {
  // Format 1's bytes stand for both formats' limit; format 2's own items (a shortcut's
  // properties and names in more languages, the last page's program, a key's view), which
  // format 1 cannot hold, add a few bytes.
  package::PackageBody body = given;
  for (package::PackageShortcut& s : body.shortcuts) {
    s.details = {};
    s.languages.clear();
  }
  for (package::PackageKey& k : body.keys) k.view32 = 0;
  body.finish.reset();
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
