#include "engine/registry_data.h"

namespace instkit::engine {
namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::uint32_t InstallDayNumber(const platform::LocalDate& date) {
  const std::int64_t day0 = DaysFromCivil(1899, 12, 30);
  const std::int64_t days =
      DaysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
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

std::optional<RegistryData> ValueData(std::uint8_t kind, const std::u16string& textData,
                                      std::uint32_t numberData, const ValueSources& sources) {
  switch (kind) {
    case 0:
      return TextData(sources.userName);
    case 1:
      return TextData(sources.organization);
    case 2:
      return NumberData(InstallDayNumber(sources.today));
    case 3:
      return TextData(sources.installFolder);
    case 4:
      return TextData(sources.installFolder + textData);
    case 5:
      return NumberData(numberData);
    case 6:
      return TextData(textData);
    default:
      return std::nullopt;
  }
}

}  // namespace instkit::engine
