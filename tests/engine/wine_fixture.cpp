/*
 * Assembles the package that is installed under Wine; the caller's key name goes below Software,
 * so each caller can keep its registry traces apart.
 */
#include "wine_fixture.h"

#include <string>

namespace instkit::engine::testing {

namespace {
std::vector<std::uint8_t> Lines(const std::string& line, int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), line.begin(), line.end());
  return bytes;
}
}  // namespace

PackageSpec WineSpec(const std::u16string& keyName) {
  PackageSpec spec;
  spec.header.title = u"Wine Test App";
  spec.body.folders = {{u"Docs", 2}, {u"Deep", 3}};
  spec.body.files = {{u"readme.txt", 2, 0}, {u"tool.exe", 4, 0}, {u"empty.dat", 3, 0}};
  // One entry for each file, in the files' order: 20 lines of 10 bytes make 200 for readme.txt.
  spec.contents = {Lines("Read me.\r\n", 20), Bytes(150000, 7), {}};
  spec.body.keys = {{u"Software\\" + keyName, 2, 1}, {u"Sub", 5, 1}};
  // The second number is the key: 5 is the caller's, 6 is Sub.
  spec.body.values = {
      {u"User", 5, 0, u"", 0},
      {u"Org", 5, 1, u"", 0},
      {u"Day", 5, 2, u"", 0},
      {u"Folder", 5, 3, u"", 0},
      {u"Tool", 5, 4, u"Docs\\Deep\\tool.exe", 0},
      {u"Number", 5, 5, u"", 0xA1B2C3D4},
      {u"", 6, 6, u"Текст", 0},
      {u"Skip", 5, 8, u"", 0},
  };
  spec.body.shortcuts = {Shortcut({u"Инструмент", 1, 1}, {u"Tool", 1, 1}, 2),
                         Shortcut({u"Документы", 0, 3}, {u"Docs", 0, 3}, 4)};
  spec.body.logFolder = 2;
  return spec;
}

}  // namespace instkit::engine::testing
