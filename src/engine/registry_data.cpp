/*
 * Builds a registry value's type and bytes from a package entry and the run's own texts and date.
 * ValueData looks the entry's kind up in the package's table, has TextData or NumberData encode
 * the content, then sets the type the table gives. An install day is first turned into a number,
 * the difference of two day counts.
 */
#include "engine/registry_data.h"

namespace instkit::engine {
namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day comes last: January and February count to the year
  // before.
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates toward zero, so negative years are shifted to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 October gives (153 * 7 + 2) / 5 + 1 - 1 = 214.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::uint32_t InstallDayNumber(const platform::LocalDate& date) {
  const std::int64_t day0 = DaysFromCivil(1899, 12, 30);
  const std::int64_t days =
      DaysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  // For 1 October 2009, 14518 - (-25569) = 40087.
  return static_cast<std::uint32_t>(days - day0);
}

RegistryData TextData(const std::u16string& text) {
  RegistryData data{platform::kRegSz, {}};
  data.bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    data.bytes.push_back(static_cast<std::uint8_t>(unit));
    data.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.bytes.push_back(0);
  data.bytes.push_back(0);
  return data;
}

RegistryData NumberData(std::uint32_t number) {
  return {platform::kRegDword,
          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
           static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

std::optional<RegistryData> ValueData(const package::PackageValue& value, const ValueSources& sources) {
  using package::ValueKind;
  const package::ValueKindInfo* info = package::FindValueKind(value.kind);
  if (info == nullptr) return std::nullopt;
  RegistryData data;
  switch (info->kind) {
    case ValueKind::vkUserName:
      data = TextData(sources.userName);
      break;
    case ValueKind::vkOrganization:
      data = TextData(sources.organization);
      break;
    case ValueKind::vkInstallDay:
      data = NumberData(InstallDayNumber(sources.today()));
      break;
    case ValueKind::vkInstallFolder:
      data = TextData(sources.installFolder);
      break;
    case ValueKind::vkInstallSubPath:
      // Plain joining: the folder's closing backslash is the only separator added.
      data = TextData(sources.installFolder + value.textData);
      break;
    case ValueKind::vkNumber:
      data = NumberData(value.numberData);
      break;
    case ValueKind::vkText:
      data = TextData(value.textData);
      break;
    case ValueKind::vkInstallFolderInText:
      data = TextData(value.textData + sources.installFolder + value.textAfter);
      break;
  }
  // Replaces the type the helper set but leaves the bytes, so the table's type must fit the
  // encoding chosen above.
  data.type = info->registryType;
  return data;
}

}  // namespace instkit::engine
