#pragma once
// The version resource of an executable (RT_VERSION 16, number 1): the VS_VERSIONINFO
// structure that Windows shows in a file's properties and that security tools weigh.
//
// Layout: every block is wLength, wValueLength, wType (1 text, 0 binary), its key in
// UTF-16 with a terminating NUL, padding to 32 bits, its value, and its children, each
// starting on a 32-bit boundary. wLength counts the block up to the end of its last
// child (or value), not the padding after it. The root "VS_VERSION_INFO" holds
// VS_FIXEDFILEINFO (52 bytes, binary) and the children "StringFileInfo" (one string
// table, named by language and code page in hex, such as "040904B0", whose strings
// give wValueLength in UTF-16 units with the NUL) and "VarFileInfo" (its "Translation":
// the language and code page as two 16-bit numbers).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace instkit::builder {

inline constexpr std::uint16_t kRtVersion = 16;

struct VersionInfo {
  // The numbers of VS_FIXEDFILEINFO: {major, minor, build, revision}.
  std::array<std::uint16_t, 4> fileVersion{}, productVersion{};
  std::uint32_t fileFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOs = 0x40004;  // VOS_NT_WINDOWS32
  std::uint32_t fileType = 1;      // VFT_APP
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMs = 0, fileDateLs = 0;
  // The string table's and Translation's language and code page (US English, UTF-16).
  std::uint16_t language = 0x0409, codePage = 1200;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // in table order

  // The string of that name, or nullptr.
  const std::u16string* Find(std::u16string_view name) const;
  // Replaces the string of that name in place, or adds it at the end.
  void Set(std::u16string_view name, std::u16string value);
  void Erase(std::u16string_view name);
};

// Reads VS_VERSIONINFO. Takes the first string table and the first Translation; other
// children are left out. Throws PeError for a structure whose lengths leave their
// block or the data, or whose root is not "VS_VERSION_INFO" with a VS_FIXEDFILEINFO.
VersionInfo ReadVersionInfo(std::span<const std::uint8_t> data);

// Writes VS_VERSIONINFO with one string table and one Translation, as above.
std::vector<std::uint8_t> WriteVersionInfo(const VersionInfo& info);

// The numbers of a version text, "2.1.0" -> {2, 1, 0, 0}: its first up to four parts
// separated by dots, each the digits it starts with. A part with more after its digits
// is the last ("2.1-beta.4" -> {2, 1, 0, 0}); one that does not start with a digit, or
// whose number is above 65535, counts 0 and ends the numbers too ("beta" -> all 0).
// Missing parts are 0.
std::array<std::uint16_t, 4> VersionNumbers(std::u16string_view text);

// {2, 1, 0, 0} -> "2.1.0.0".
std::u16string VersionText(const std::array<std::uint16_t, 4>& numbers);

}  // namespace instkit::builder
