// Writes seed inputs for format2_fuzz into the folder given: small format 2 packages
// using every kind of entry and a shared file, for both codecs and a few chunk sizes,
// each as it stands (first byte 0) and to be sealed again (first byte 1); and one
// stored block of each codec for the decoder (first byte 2).

#include <cstdio>
#include <fstream>
#include <string>

#include "package/block_encoder.h"
#include "package/format2_writer.h"
#include "package/package_scope.h"
#include "records/places.h"

using namespace instkit;
using namespace instkit::package;

namespace {

void Seed(const std::string& path, std::uint8_t mode, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .put(static_cast<char>(mode))
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: format2_seeds <folder>\n");
    return 2;
  }
  PackageHeader h;
  h.title = u"Т";
  h.icon = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 1, 2, 3, 4};
  h.welcome[0] = u"Добро";
  h.license[0] = {0xEF, 0xBB, 0xBF, 'L', '\r', '\n'};
  h.welcome[1] = u"Welcome";
  h.showUserData = 1;
  h.defaultFolder = u"C:\\App";
  h.totalSize = 43;
  PackageBody b;
  b.folders = {{u"Data", 2}, {u"Maps\\", 3}};
  b.files = {{u"a.txt", 4, 3}, {u"e", 2, 0}, {u"big", 3, 37}, {u"a copy", 2, 3}};
  b.keys = {{u"Software\\X", 3, 1}, {u"Sub", 5, 0}};
  b.values = {{u"N", 6, 5, {}, 7}, {u"T", 6, 6, u"t", 0}, {u"U", 5, 0, {}, 0}, {u"Z", 5, 9, {}, 0}};
  b.shortcuts = {{{{u"Ярлык", 1, 0}, {u"Link", 0, 4}}, 4}};
  b.logFolder = 4;
  const std::vector<std::uint32_t> objects = {0, kNoObject, 1, 0};
  const FileDataSource source = [](std::size_t j, const PackageFile& f, OutputStream& out) {
    for (std::int64_t i = 0; i < f.size; ++i) WriteU8(out, static_cast<std::uint8_t>('a' + (j * 7 + i) % 26));
  };
  const std::string dir = argv[1];
  // With the header block's languages (sections 11 and 12): two of them, one licence each.
  {
    PackageHeader withLanguages = h;
    withLanguages.languages = {{lang::BuiltinEnglish(), u"Welcome", {'L'}}, {lang::BuiltinRussian(), u"Добро", {0xD0, 0x9B}}};
    withLanguages.languages[1].catalog.rightToLeft = true;
    Format2Options options;
    options.codec = Codec::Zlib;
    options.level = 5;
    options.threads = 1;
    options.chunkSize = 64;
    const std::vector<std::uint8_t> package = WritePackage2(withLanguages, b, objects, source, options);
    Seed(dir + "/languages", 0, package);
    Seed(dir + "/languages-sealed", 1, package);
  }
  // Every optional section of the header block and the tables (scope, places, typed
  // values, Path, file types, URL protocols, shortcut details, finish), and the x86 filter
  // over data holding each operand it rewrites, for both codecs. The LZMA dictionary is
  // the smallest the decoder takes: the chunk is a few hundred bytes.
  {
    PackageBody full = b;
    full.folders.push_back({u"appdata", 2, static_cast<std::uint8_t>(Place::AppData)});
    full.folders.push_back({u"common_appdata", 2, static_cast<std::uint8_t>(Place::CommonAppData)});
    full.files.push_back({u"tool.exe", 5, 40});
    full.files.push_back({u"settings.ini", 6, 5});
    full.items.values = {{u"Home", 5, 1, u"{3}\\bin;{{x}", {}, 0, {}},
                         {u"Dirs", 6, 2, u"", {u"{5}", u"b"}, 0, {}},
                         {u"", 5, 3, u"", {}, 0xFFFFFFFF, {}},
                         {u"Big", 0, 4, u"", {}, 0x8000000000000001ull, {}},
                         {u"Blob", 2, 5, u"", {}, 0, {0, 1, 0xFF}}};
    full.items.paths = {{3, 0}, {2, 1}};
    full.items.fileTypes = {{u".acme", u"Acme.Doc", u"Acme", 4, 2, u"\"%1\""},
                            {u".two", u"Acme.Two", u"", kNoFileNumber, 4, u""}};
    full.items.urlProtocols = {{u"acme+x", u"Link", 4, u"\"%1\""}};
    full.shortcuts[0].details = {u"--start \"x y\"", 3, 4, -101, u"Tip", 7, u"Acme.Demo.1"};
    full.finish = FinishRun{4, u"--first-run", 1, {{u"en", u"Start"}, {u"ru", u"Запустить"}}};
    const std::vector<std::uint32_t> fullObjects = {0, kNoObject, 1, 0, 2, 3};
    // Machine code for the filter: a near call, calls through a pointer, a RIP-relative
    // operand and one out of the filter's range, between plain bytes.
    const FileDataSource code = [&](std::size_t j, const PackageFile& f, OutputStream& out) {
      static constexpr std::uint8_t kCode[] = {0x55, 0xE8, 0x10, 0x00, 0x00, 0x00, 0xFF, 0x15, 0xF0, 0xFF, 0xFF, 0xFF,
                                               0x48, 0x8B, 0x05, 0x20, 0x01, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x7F,
                                               0xFF, 0x25, 0x04, 0x00, 0x00, 0x00, 0xC3, 0x90, 0x90, 0x90};
      if (f.name != u"tool.exe") return source(j, f, out);
      for (std::int64_t i = 0; i < f.size; ++i) WriteU8(out, kCode[static_cast<std::size_t>(i) % sizeof kCode]);
    };
    PackageScope scope;
    scope.kind = ScopeKind::Either;
    scope.defaultScope = ScopeSide::User;
    scope.sideBySide = true;
    for (const Codec codec : {Codec::Lzma, Codec::Zlib}) {
      Format2Options options;
      options.codec = codec;
      options.level = 1;
      options.threads = 1;
      options.chunkSize = 64;
      options.filter = DataFilter::X86;
      options.scope = scope;
      const std::vector<std::uint8_t> package = WritePackage2(h, full, fullObjects, code, options);
      if (const auto fault = ValidatePackage2(package).fault) {
        std::fprintf(stderr, "the full seed does not read back: %s\n", fault->message.c_str());
        return 1;
      }
      const std::string name = dir + "/full-x86-" + CodecName(codec);
      Seed(name, 0, package);
      Seed(name + "-sealed", 1, package);
    }
  }
  for (const Codec codec : {Codec::Lzma, Codec::Zlib}) {
    for (const std::uint32_t chunk : {8u, 64u, 4096u}) {
      Format2Options options;
      options.codec = codec;
      options.level = 5;
      options.threads = 1;
      options.chunkSize = chunk;
      const std::vector<std::uint8_t> package = WritePackage2(h, b, objects, source, options);
      const std::string name = dir + "/" + CodecName(codec) + "-" + std::to_string(chunk);
      Seed(name, 0, package);
      Seed(name + "-sealed", 1, package);
    }
    const BlockEncoder encoder(codec, 5, 4096);
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'};
    std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(codec)};
    block.insert(block.end(), encoder.Props().begin(), encoder.Props().end());
    block.insert(block.end(), {static_cast<std::uint8_t>(text.size()), 0});
    const std::vector<std::uint8_t> stored = encoder.Encode(text);
    block.insert(block.end(), stored.begin(), stored.end());
    Seed(dir + "/block-" + CodecName(codec), 2, block);
  }
  return 0;
}
