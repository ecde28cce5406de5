#pragma once
// The kinds of registry value a package can hold: one table that the reader, the
// writer, the manifest, the engine and `instkit list` all take their facts from.
//
// A value entry stores its kind as one byte. Kinds 0..7 write a value; every other
// kind (8..255) writes nothing and carries no payload, but its entry still counts.
// Kind 7 came after the first packages: there, 7 was one of the kinds that write
// nothing. The package travels inside the stub that reads it, so no stub ever meets a
// package written for another reading of 7.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace instkit::package {

enum class ValueKind : std::uint8_t {
  vkUserName = 0,        // the full name typed in the wizard
  vkOrganization = 1,    // the organisation typed in the wizard
  vkInstallDay = 2,      // the day number of the installation
  vkInstallFolder = 3,   // the installation folder
  vkInstallSubPath = 4,  // the installation folder followed by the entry's text
  vkNumber = 5,          // the entry's number
  vkText = 6,            // the entry's text
  // The entry's first text, the installation folder, the entry's second text: a path
  // into the installation quoted or followed by arguments, `"C:\App\app.exe" "%1"`.
  vkInstallFolderInText = 7,
};

// What follows Kind in a value entry.
enum class ValuePayload : std::uint8_t {
  None,    // nothing
  Text,    // a counted string (TextData)
  Number,  // an unsigned 32-bit number (NumberData)
  TextPair,  // two counted strings: the text before and the text after (TextData, TextAfter)
};

struct ValueKindInfo {
  ValueKind kind;
  std::string_view manifestName;  // the manifest's `kind = "..."`
  std::uint32_t registryType;     // platform::kRegSz or platform::kRegDword
  ValuePayload payload;
};

inline constexpr std::array<ValueKindInfo, 8> kValueKinds = {{
    {ValueKind::vkUserName, "user_name", platform::kRegSz, ValuePayload::None},
    {ValueKind::vkOrganization, "organization", platform::kRegSz, ValuePayload::None},
    {ValueKind::vkInstallDay, "install_day", platform::kRegDword, ValuePayload::None},
    {ValueKind::vkInstallFolder, "install_folder", platform::kRegSz, ValuePayload::None},
    {ValueKind::vkInstallSubPath, "install_subpath", platform::kRegSz, ValuePayload::Text},
    {ValueKind::vkNumber, "number", platform::kRegDword, ValuePayload::Number},
    {ValueKind::vkText, "text", platform::kRegSz, ValuePayload::Text},
    {ValueKind::vkInstallFolderInText, "install_folder_in_text", platform::kRegSz, ValuePayload::TextPair},
}};

// The table's row for a stored kind byte; nullptr for 8..255 (nothing is written).
constexpr const ValueKindInfo* FindValueKind(std::uint8_t kind) {
  return kind < kValueKinds.size() ? &kValueKinds[kind] : nullptr;
}

// The row whose manifest name is `name`; nullptr when no kind has that name.
constexpr const ValueKindInfo* FindValueKind(std::string_view name) {
  for (const ValueKindInfo& info : kValueKinds) {
    if (info.manifestName == name) return &info;
  }
  return nullptr;
}

// What follows Kind for a stored kind byte: None for 8..255.
constexpr ValuePayload PayloadOf(std::uint8_t kind) {
  const ValueKindInfo* info = FindValueKind(kind);
  return info != nullptr ? info->payload : ValuePayload::None;
}

constexpr std::uint8_t KindByte(ValueKind kind) { return static_cast<std::uint8_t>(kind); }

static_assert([] {
  for (std::size_t i = 0; i < kValueKinds.size(); ++i) {
    if (KindByte(kValueKinds[i].kind) != i) return false;
  }
  return true;
}(), "kValueKinds is indexed by the kind's number");

}  // namespace instkit::package
