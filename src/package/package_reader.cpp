#include "package/package_reader.h"

#include <algorithm>

#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit::package {
namespace {

// Sized blocks grow by at most this much before the bytes have actually arrived.
constexpr std::size_t kBlockPiece = std::size_t{64} * 1024;

}  // namespace

std::vector<std::uint8_t> ReadSizedBlock(InputStream& in) {
  const std::int64_t count = ReadI64(in);
  std::vector<std::uint8_t> bytes;
  if (count <= 0) return bytes;
  auto left = static_cast<std::uint64_t>(count);
  while (left > 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockPiece));
    const std::size_t at = bytes.size();
    bytes.resize(at + step);
    ReadExact(in, bytes.data() + at, step);
    left -= step;
  }
  return bytes;
}

std::uint64_t SkipSizedBlock(InputStream& in) {
  const std::int64_t count = ReadI64(in);
  if (count <= 0) return 0;
  Skip(in, static_cast<std::uint64_t>(count));
  return static_cast<std::uint64_t>(count);
}

PackageHeader ReadPackageHeader(InputStream& in) {
  PackageHeader h;
  h.title = ReadStreamString(in);
  h.icon = ReadSizedBlock(in);
  for (int slot = 0; slot < 2; ++slot) {
    h.welcome[slot] = ReadStreamString(in);
    h.license[slot] = ReadSizedBlock(in);
  }
  h.showUserData = ReadU8(in);
  h.defaultFolder = ReadStreamString(in);
  h.totalSize = ReadI64(in);
  return h;
}

PackageFolder ReadPackageFolder(InputStream& in) {
  PackageFolder f;
  f.name = ReadStreamString(in);
  if (f.name.empty() || f.name.back() != u'\\') f.name.push_back(u'\\');
  f.parent = ReadU16(in);
  return f;
}

PackageFile ReadPackageFileHead(InputStream& in) {
  PackageFile f;
  f.name = ReadStreamString(in);
  f.folder = ReadU16(in);
  f.size = ReadI64(in);
  return f;
}

PackageKey ReadPackageKey(InputStream& in) {
  PackageKey k;
  k.name = ReadStreamString(in);
  k.parent = ReadU16(in);
  k.removeOnUndo = ReadU8(in);
  return k;
}

PackageValue ReadPackageValue(InputStream& in) {
  PackageValue v;
  v.name = ReadStreamString(in);
  v.key = ReadU16(in);
  v.kind = ReadU8(in);
  switch (PayloadOf(v.kind)) {
    case ValuePayload::Text:
      v.textData = ReadStreamString(in);
      break;
    case ValuePayload::Number:
      v.numberData = ReadU32(in);
      break;
    case ValuePayload::None:
      break;
  }
  return v;
}

PackageShortcut ReadPackageShortcut(InputStream& in) {
  PackageShortcut s;
  for (auto& v : s.variant) {
    v.name = ReadStreamString(in);
    v.targetIsFile = ReadU8(in);
    v.target = ReadU16(in);
  }
  s.folder = ReadU16(in);
  return s;
}

std::optional<std::uint16_t> TryReadLogFolder(InputStream& in) {
  std::uint8_t low = 0;
  if (in.ReadSome(&low, 1) == 0) return std::nullopt;
  const std::uint8_t high = ReadU8(in);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::size_t BoundedReader::ReadSome(std::uint8_t* dst, std::size_t n) {
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
  if (take == 0) return 0;
  const std::size_t got = inner_.ReadSome(dst, take);
  left_ -= got;
  read_ += got;
  return got;
}

PackageBody ReadPackageBody(InputStream& in, const FileDataSink& sink) {
  PackageBody body;
  const std::uint16_t folders = ReadU16(in);
  body.folders.reserve(folders);
  for (std::uint16_t k = 0; k < folders; ++k) body.folders.push_back(ReadPackageFolder(in));

  const std::uint16_t files = ReadU16(in);
  body.files.reserve(files);
  for (std::uint16_t j = 0; j < files; ++j) {
    body.files.push_back(ReadPackageFileHead(in));
    const PackageFile& file = body.files.back();
    BoundedReader data(in, DataBytes(file));
    if (sink) sink(j, file, data);
    Skip(data, data.Left());
  }

  const std::uint16_t keys = ReadU16(in);
  body.keys.reserve(keys);
  for (std::uint16_t k = 0; k < keys; ++k) body.keys.push_back(ReadPackageKey(in));

  const std::uint16_t values = ReadU16(in);
  body.values.reserve(values);
  for (std::uint16_t v = 0; v < values; ++v) body.values.push_back(ReadPackageValue(in));

  const std::uint16_t shortcuts = ReadU16(in);
  body.shortcuts.reserve(shortcuts);
  for (std::uint16_t s = 0; s < shortcuts; ++s) body.shortcuts.push_back(ReadPackageShortcut(in));

  body.logFolder = TryReadLogFolder(in);
  return body;
}

}  // namespace instkit::package
