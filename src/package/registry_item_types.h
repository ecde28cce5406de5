#pragma once
// The registry items only format 2 carries (registry_items.h reads, writes and checks
// them): the entries as the builder, the package and the engine share them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::package {

// The kind of a typed value, as stored.
enum class TypedKind : std::uint8_t {
  ExpandText = 1,  // REG_EXPAND_SZ: text
  MultiText = 2,   // REG_MULTI_SZ: texts
  Dword = 3,       // REG_DWORD: number (32 bits)
  Qword = 4,       // REG_QWORD: number (64 bits)
  Binary = 5,      // REG_BINARY: data
};

struct TypedKindInfo {
  TypedKind kind;
  std::string_view manifestName;  // the manifest's `kind = "..."`
  std::uint32_t registryType;
};

inline constexpr TypedKindInfo kTypedKinds[] = {
    {TypedKind::ExpandText, "expand_text", 2},
    {TypedKind::MultiText, "multi_text", 7},
    {TypedKind::Dword, "dword", 4},
    {TypedKind::Qword, "qword", 11},
    {TypedKind::Binary, "binary", 3},
};

// The row of a stored kind byte or of a manifest name; nullptr when none has it.
const TypedKindInfo* FindTypedKind(std::uint8_t kind);
const TypedKindInfo* FindTypedKind(std::string_view manifestName);

// A value of a registry type the plain values cannot write. It lives in a key of the
// key table, as a plain value does, and is logged as one.
struct TypedValue {
  std::u16string name;  // empty: the key's default value
  std::uint16_t key = 0;
  std::uint8_t kind = 0;             // a TypedKind
  std::u16string text;               // ExpandText: may name folders
  std::vector<std::u16string> texts; // MultiText: each may name folders; none empty, none holds NUL
  std::uint64_t number = 0;          // Dword (below 2^32), Qword
  std::vector<std::uint8_t> data;    // Binary

  bool operator==(const TypedValue&) const = default;
};

// A folder added to the Path of the installation's scope (the user's or the machine's).
struct PathEntry {
  std::uint16_t folder = 2;
  std::uint8_t prepend = 0;  // 0: appended, 1: put first

  bool operator==(const PathEntry&) const = default;
};

// No file: a file type without its own icon.
inline constexpr std::uint16_t kNoFileNumber = 0xFFFF;

// A file type: its extension's OpenWithProgids names the ProgID, which opens it with a
// file of the package.
struct FileType {
  std::u16string extension;  // ".acme"
  std::u16string progId;     // "Acme.Document"
  std::u16string description;
  std::uint16_t icon = kNoFileNumber;  // a file number, or kNoFileNumber
  std::uint16_t open = 0;              // a file number
  std::u16string arguments;            // after the quoted program: "\"%1\""

  bool operator==(const FileType&) const = default;
};

// A URL scheme a file of the package opens.
struct UrlProtocol {
  std::u16string scheme;  // "acme"
  std::u16string description;
  std::uint16_t open = 0;  // a file number
  std::u16string arguments;

  bool operator==(const UrlProtocol&) const = default;
};

struct RegistryItems {
  std::vector<TypedValue> values;
  std::vector<PathEntry> paths;
  std::vector<FileType> fileTypes;
  std::vector<UrlProtocol> urlProtocols;

  bool Empty() const { return values.empty() && paths.empty() && fileTypes.empty() && urlProtocols.empty(); }
  bool operator==(const RegistryItems&) const = default;
};

}  // namespace instkit::package
