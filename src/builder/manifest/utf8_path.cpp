/*
 * Converts paths to and from UTF-8 and loads whole files as bytes.
 */
#include "builder/manifest/utf8_path.h"

#include <fstream>
#include <iterator>

#include "base/failure.h"

namespace instkit::builder {
namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view utf8) {
  // The char8_t string makes the path constructor read the bytes as UTF-8; from plain char it
  // would take the native narrow encoding, which on Windows need not be UTF-8.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + PathToUtf8(path));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace instkit::builder
