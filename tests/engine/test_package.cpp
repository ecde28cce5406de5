/*
 * Turns a PackageSpec into package bytes and wraps those bytes as input for Install. Build
 * produces one deflated stream and keeps its inflated form, which Truncated and WithTail edit and
 * compress again, so the change lies in the package data and not in the compression. BuildFormat2
 * instead stores equal contents once and returns the finished package. MakeInput and MakeInput2
 * fill the same user, title and step texts for the two formats.
 */
#include "test_package.h"

#include <algorithm>
#include <memory>

#include "engine/format2_source.h"

#include "package/package_writer.h"
#include "package/zlib_stream.h"
#include "records/byte_stream.h"

namespace instkit::engine::testing {

BuiltPackage Build(PackageSpec spec) {
  for (std::size_t i = 0; i < spec.body.files.size(); ++i) {
    if (i < spec.contents.size() && !spec.contents[i].empty()) {
      spec.body.files[i].size = static_cast<std::int64_t>(spec.contents[i].size());
    }
  }
  // The header is written once on its own only to measure it: its length is the offset at which
  // the body starts in the inflated stream.
  MemoryWriter header;
  package::WritePackageHeader(spec.header, header);
  MemoryWriter all;
  package::WritePackage(
      spec.header, spec.body,
      [&](std::size_t n, const package::PackageFile&, OutputStream& out) {
        // at() throws if a file has no contents entry, instead of reading past the end.
        WriteBytes(out, spec.contents.at(n));
      },
      all);
  BuiltPackage built;
  built.inflated = all.Take();
  built.bodyOffset = header.Bytes().size();
  built.compressed = package::DeflateAll(built.inflated);
  return built;
}

std::vector<std::uint8_t> BuildFormat2(PackageSpec spec, const package::Format2Options& options) {
  // Maps each file to its stored object. Contents A, B, A and an empty one give 0, 1, 0 and
  // kNoObject, with firstOf holding 0 and 1.
  std::vector<std::uint32_t> fileObject;
  std::vector<std::size_t> firstOf;  // per object: its first file
  for (std::size_t i = 0; i < spec.body.files.size(); ++i) {
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& data = i < spec.contents.size() ? spec.contents[i] : none;
    if (!data.empty()) spec.body.files[i].size = static_cast<std::int64_t>(data.size());
    if (data.empty()) {
      // With no data behind it, a positive size becomes 0, while a negative one is kept: 5 gives
      // 0, -1 stays -1.
      spec.body.files[i].size = std::min<std::int64_t>(spec.body.files[i].size, 0);
      fileObject.push_back(package::kNoObject);
      continue;
    }
    std::uint32_t object = 0;
    while (object < firstOf.size() && spec.contents[firstOf[object]] != data) ++object;
    if (object == firstOf.size()) firstOf.push_back(i);
    fileObject.push_back(object);
  }
  return package::WritePackage2(
      spec.header, spec.body, fileObject,
      [&](std::size_t n, const package::PackageFile&, OutputStream& out) { WriteBytes(out, spec.contents.at(n)); },
      options);
}

BuiltPackage Truncated(const BuiltPackage& built, std::size_t size) {
  BuiltPackage cut = built;
  // `size` must not exceed the current length, or resize would add zero bytes. bodyOffset stays as
  // it was, even when the cut falls before it.
  cut.inflated.resize(size);
  cut.compressed = package::DeflateAll(cut.inflated);
  return cut;
}

BuiltPackage WithTail(const BuiltPackage& built, const std::vector<std::uint8_t>& extra) {
  BuiltPackage longer = built;
  longer.inflated.insert(longer.inflated.end(), extra.begin(), extra.end());
  longer.compressed = package::DeflateAll(longer.inflated);
  return longer;
}

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat quickly; the lowest one
    // merely alternates. A shorter result with the same seed is a prefix of a longer one.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

InstallInput MakeInput(const BuiltPackage& built, const std::u16string& folder, std::uint8_t langIndex) {
  InstallInput input;
  input.compressedPackage = std::make_unique<MemoryReader>(built.compressed);
  input.bodyOffset = built.bodyOffset;
  input.installFolder = folder;
  input.userName = u"Иван Петров";
  input.organization = u"";
  input.title = u"Test App 1.0";
  input.langIndex = langIndex;
  input.steps = kEnglishSteps;
  return input;
}

InstallInput MakeInput2(const std::vector<std::uint8_t>& package, const std::u16string& folder, unsigned threads,
                        std::uint8_t langIndex) {
  InstallInput input;
  // The source takes the place of compressedPackage and bodyOffset, which stay unset for this
  // format.
  input.source = std::make_unique<Format2Source>(package, threads);
  input.installFolder = folder;
  input.userName = u"Иван Петров";
  input.organization = u"";
  input.title = u"Test App 1.0";
  input.langIndex = langIndex;
  input.steps = kEnglishSteps;
  return input;
}

// kEveryKindItems repeats the lengths of these lists, so adding or removing an item means changing
// it too.
PackageSpec EveryKindOfItem() {
  PackageSpec spec;
  spec.header.title = u"Txn App";
  spec.body.folders = {{u"Data\\Maps", 2}, {u"Docs", 2}, {u"Txn Co\\Txn App", 0}};
  spec.body.files = {{u"app.exe", 2, 0}, {u"world.map", 3, 0}, {u"readme.txt", 4, 0}, {u"empty.txt", 2, 0}};
  spec.contents = {Bytes(70000, 1), Bytes(3000, 2), Bytes(40, 3), {}};
  // Keys count from 5, so "Settings\Deep", with parent 5, lies below the first key, and the values
  // below name keys 5 to 7.
  spec.body.keys = {{u"Software\\Txn Co\\Txn App\\2.1", 2, 1}, {u"Settings\\Deep", 5, 1}, {u"Software\\Shared Txn", 2, 0}};
  spec.body.values = {
      {u"User", 5, 0, u"", 0},       {u"Day", 5, 2, u"", 0},      {u"Folder", 5, 3, u"", 0},
      {u"Exe", 5, 4, u"app.exe", 0}, {u"Number", 6, 5, u"", 42}, {u"", 6, 6, u"Default", 0},
      {u"Shared", 7, 6, u"one", 0},  {u"Skip", 5, 8, u"", 0},
  };
  spec.body.shortcuts = {Shortcut({u"Прил", 1, 0}, {u"App", 1, 0}, 5),
                         Shortcut({u"Документы", 0, 4}, {u"Docs", 0, 4}, 2)};
  spec.body.logFolder = 2;
  return spec;
}

}  // namespace instkit::engine::testing
