#pragma once
// What a registry value of the package puts into the registry: its type and bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/package.h"
#include "platform/platform.h"

namespace instkit::engine {

// Whole days from 30 December 1899 (day 0) to date, the time of day not counted:
// 1 October 2009 is 40087. Dates before day 0 wrap modulo 2^32.
std::uint32_t InstallDayNumber(const platform::LocalDate& date);

struct RegistryData {
  std::uint32_t type = 0;  // platform::kRegSz or platform::kRegDword
  std::vector<std::uint8_t> bytes;
};

// REG_SZ data: the text's UTF-16LE units followed by one terminating NUL unit, since
// registry readers expect the terminator to be stored; an empty text is one NUL.
RegistryData TextData(const std::u16string& text);
// REG_DWORD data: 4 bytes, little-endian.
RegistryData NumberData(std::uint32_t number);

// The texts and the date that the value kinds draw on.
struct ValueSources {
  std::u16string userName;
  std::u16string organization;
  std::u16string installFolder;  // ends with a backslash
  // Asked for the date each time an install-day value is written, so a run that
  // crosses midnight writes the day each value was set.
  std::function<platform::LocalDate()> today;
};

// The data a value entry writes (the kinds of package::kValueKinds, in the registry
// type the table gives), or nothing for kinds 8 to 255.
std::optional<RegistryData> ValueData(const package::PackageValue& value, const ValueSources& sources);

}  // namespace instkit::engine
