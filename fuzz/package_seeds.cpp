// Writes seed inputs for package_fuzz into the folder given: a small package using
// every kind of entry, raw (first byte 0) and compressed (first byte 1).

#include <cstdio>
#include <fstream>
#include <string>

#include "package/package_writer.h"
#include "package/zlib_stream.h"

using namespace instkit;
using namespace instkit::package;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: package_seeds <folder>\n");
    return 2;
  }
  PackageHeader h;
  h.title = u"Т";
  h.icon = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 1, 2, 3, 4};
  // Slot 0 gets a licence that starts with the UTF-8 byte order mark, while slot 1 gets a welcome
  // text and no licence, so the seed holds both a filled and an empty licence.
  h.welcome[0] = u"Добро";
  h.license[0] = {0xEF, 0xBB, 0xBF, 'L', '\r', '\n'};
  h.welcome[1] = u"Welcome";
  h.showUserData = 1;
  h.defaultFolder = u"C:\\App";
  // The sum of the file sizes below, 3 + 0; keep it in step when files change.
  h.totalSize = 3;
  PackageBody b;
  b.folders = {{u"Data", 2}, {u"Maps\\", 3}};
  b.files = {{u"a.txt", 4, 3}, {u"e", 2, 0}};
  b.keys = {{u"Software\\X", 3, 1}, {u"Sub", 5, 0}};
  b.values = {{u"N", 6, 5, {}, 7}, {u"T", 6, 6, u"t", 0}, {u"U", 5, 0, {}, 0}, {u"Z", 5, 9, {}, 0}};
  b.shortcuts = {{{{u"Ярлык", 1, 0}, {u"Link", 0, 4}}, 4}};
  b.logFolder = 4;
  MemoryWriter raw;
  WritePackage(
      h, b,
      [](std::size_t, const PackageFile&, OutputStream& out) {
        // Ignores which file is asked for: these three bytes fit only a.txt's declared size of 3,
        // so another non-empty file would need its own contents here.
        WriteBytes(out, {{'a', 'b', 'c'}});
      },
      raw);
  const auto packed = DeflateAll(raw.Bytes());
  const std::string dir = argv[1];
  // package_fuzz strips the first byte and takes it modulo 2: 0 leads to CheckInflated, 1 to
  // CheckCompressed. The stream creates the file but not its folder, which must already exist.
  std::ofstream(dir + "/raw", std::ios::binary)
      .put(0)
      .write(reinterpret_cast<const char*>(raw.Bytes().data()),
             static_cast<std::streamsize>(raw.Bytes().size()));
  std::ofstream(dir + "/compressed", std::ios::binary)
      .put(1)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  return 0;
}
