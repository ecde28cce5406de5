/*
 * Checks the wording of the log: the time stamp and one-line form of a line, the description of a
 * created item, and the error number read back out of a failure message. Expected strings are
 * compared whole, so padding, spaces and line ends are part of the format these tests hold fixed.
 */
#include "program/log_text.h"

#include <gtest/gtest.h>

namespace instkit {
namespace {

TEST(LogText, LineStartsWithTheTimeAndStaysOnOneLine) {
  // The time is padded on the left to eight characters, so 0 ms gives three spaces and "0.000".
  // The line end is added here, and each CR, LF or tab inside the text becomes one space.
  EXPECT_EQ(LogLine(0, "setup 1.0"), "[   0.000] setup 1.0\r\n");
  EXPECT_EQ(LogLine(12345, "x"), "[  12.345] x\r\n");
  EXPECT_EQ(LogLine(7, "x"), "[   0.007] x\r\n");
  // Past the column width the time grows rather than being cut.
  EXPECT_EQ(LogLine(123456789, "x"), "[123456.789] x\r\n");
  // A failure text with line breaks and tabs is still one line; UTF-8 is kept.
  EXPECT_EQ(LogLine(1, "failed: a\r\nb\tc \xD0\xBF"), "[   0.001] failed: a  b c \xD0\xBF\r\n");
}

TEST(LogText, SecondsKeepThreeDigitsOfMilliseconds) {
  // 4294967296 seconds is one more than 32 bits hold, and the largest 64-bit count must come out
  // without rounding or overflow.
  const struct {
    std::uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "0.000"},
      {7, "0.007"},
      {10, "0.010"},
      {999, "0.999"},
      {1000, "1.000"},
      {1001, "1.001"},
      {60'090, "60.090"},
      {4'294'967'296'123, "4294967296.123"},
      {UINT64_MAX, "18446744073709551.615"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsText(c.ms), c.text) << c.ms;
}

TEST(LogText, ItemsNameTheirKindPathSizeAndType) {
  using engine::CreatedItem;
  using engine::ItemKind;
  auto item = [](ItemKind kind, std::u16string path, std::uint64_t size = 0, std::u16string value = {},
                 std::uint32_t type = 0) {
    CreatedItem i;
    i.kind = kind;
    i.path = std::move(path);
    i.size = size;
    i.valueName = std::move(value);
    i.valueType = type;
    return i;
  };
  EXPECT_EQ(ItemText(item(ItemKind::Folder, u"C:\\Demo\\Docs\\")), "folder C:\\Demo\\Docs\\");
  EXPECT_EQ(ItemText(item(ItemKind::File, u"C:\\Demo\\Файл.txt", 1204)),
            "file C:\\Demo\\Файл.txt (1204 bytes)");
  EXPECT_EQ(ItemText(item(ItemKind::File, u"C:\\e", 0)), "file C:\\e (0 bytes)");
  EXPECT_EQ(ItemText(item(ItemKind::Key, u"HKEY_CURRENT_USER\\Software\\V")),
            "key HKEY_CURRENT_USER\\Software\\V");
  EXPECT_EQ(ItemText(item(ItemKind::Value, u"HKEY_CURRENT_USER\\S", 0, u"Dir", 1)),
            "value HKEY_CURRENT_USER\\S\\Dir (REG_SZ)");
  EXPECT_EQ(ItemText(item(ItemKind::Value, u"HKCU\\S", 0, u"N", 4)), "value HKCU\\S\\N (REG_DWORD)");
  // An unnamed value gets " [default]" after a space, with no backslash, so it cannot be read as a
  // subkey or a named value.
  EXPECT_EQ(ItemText(item(ItemKind::Value, u"HKCU\\S", 0, u"", 1)), "value HKCU\\S [default] (REG_SZ)");
  EXPECT_EQ(ItemText(item(ItemKind::Shortcut, u"C:\\P\\Demo.lnk")), "shortcut C:\\P\\Demo.lnk");
  // A type without a known name is shown by its number.
  EXPECT_EQ(ItemText(item(ItemKind::Value, u"HKCU\\S", 0, u"N", 99)), "value HKCU\\S\\N (type 99)");
  EXPECT_EQ(platform::RegistryTypeName(11), "REG_QWORD");
}

TEST(LogText, FindsTheErrorNumberOfAFailure) {
  // A number counts only with digits, a closing bracket and a value that fits 32 bits; 99999999999
  // does not fit, so the result is empty, not a truncated number.
  const struct {
    const char* what;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"Cannot create file \"C:\\a\" (error 5)", 5u},
      {"registry key cannot be created (error 1018)", 1018u},
      {"a path \"(error 3)\" then (error 32)", 32u},  // the last one is the failure's own
      {"no number here", std::nullopt},
      {"(error )", std::nullopt},
      {"(error 12", std::nullopt},
      {"(error 99999999999)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorNumberIn(c.what), c.number) << c.what;
}

}  // namespace
}  // namespace instkit
