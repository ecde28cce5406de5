// The table of name_cases.h against the real thing (Windows build, under Wine): a file
// made by one name is found by the other, a key or a value made by one name opens by the
// other, exactly for the pairs the table calls the same; GetFullPathNameW turns exactly
// the device names into "\\.\" paths; and FoldChar is RtlUpcaseUnicodeChar, unit for
// unit over the BMP.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/name_rules.h"
#include "base/text.h"
#include "base/wide.h"
#include "name_cases.h"

namespace instkit {
namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(std::u16string(s)); }

// The process id keeps two runs on one machine from sharing a folder or a registry key.
std::wstring Tag() { return L"instkit-name-rules-test-" + std::to_wstring(GetCurrentProcessId()); }

class NameRulesOnWine : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW can return up to MAX_PATH + 1 characters, and its result ends with a backslash,
    // so the tag is appended directly.
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    folder_ = std::wstring(temp) + Tag() + L"\\";
    // CreateDirectoryW fails for a folder that already exists, so the test starts from an empty
    // one. RegCreateKeyExW below would open an existing key without complaint.
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    keyPath_ = L"Software\\" + Tag();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // gtest calls TearDown even after a fatal failure in SetUp, hence the check of key_. The results
  // are ignored because parts may not exist. RemoveDirectoryW takes an empty folder only, so a
  // test has to delete the files it makes.
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, keyPath_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring folder_;
  std::wstring keyPath_;
  HKEY key_ = nullptr;
};

TEST_F(NameRulesOnWine, CasePairsAreOneFileExactlyWhenTheTableSaysSo) {
  for (const test::CasePair& c : test::kCasePairs) {
    if (!c.onWine) continue;
    const std::wstring made = folder_ + ToWide(c.a);
    // CREATE_NEW refuses a name that is already there, so a file left by an earlier row shows up
    // as a failure instead of being reused.
    const HANDLE file = CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << U8(c.a);
    // The file was opened without sharing, so DeleteFileW below would fail while this handle is
    // open.
    CloseHandle(file);
    // The file exists under the first spelling only. Finding it by the second proves that the
    // system takes both for one name; not finding it proves that it keeps them apart.
    const bool found = GetFileAttributesW((folder_ + ToWide(c.b)).c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(found, c.same) << U8(c.a) << " / " << U8(c.b);
    EXPECT_TRUE(DeleteFileW(made.c_str())) << U8(c.a);
  }
}

TEST_F(NameRulesOnWine, CasePairsAreOneKeyAndOneValueExactlyWhenTheTableSaysSo) {
  for (const test::CasePair& c : test::kCasePairs) {
    if (!c.onWine) continue;
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, ToWide(c.a).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &made, nullptr),
              ERROR_SUCCESS)
        << U8(c.a);
    RegCloseKey(made);
    HKEY opened = nullptr;
    const LONG open = RegOpenKeyExW(key_, ToWide(c.b).c_str(), 0, KEY_READ, &opened);
    // The handle is valid only after a successful open, and failure is the expected outcome for
    // pairs the table keeps apart.
    if (open == ERROR_SUCCESS) RegCloseKey(opened);
    EXPECT_EQ(open == ERROR_SUCCESS, c.same) << "key " << U8(c.a) << " / " << U8(c.b);
    // The key must go before the next row. Several rows use the same letter, and RegCreateKeyExW
    // would silently open a leftover key.
    EXPECT_EQ(RegDeleteKeyW(key_, ToWide(c.a).c_str()), ERROR_SUCCESS) << U8(c.a);

    const DWORD data = 1;
    ASSERT_EQ(RegSetValueExW(key_, ToWide(c.a).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                             sizeof data),
              ERROR_SUCCESS)
        << U8(c.a);
    // With null for type, data and size the call only tells whether a value of that name exists.
    const LONG query = RegQueryValueExW(key_, ToWide(c.b).c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(query == ERROR_SUCCESS, c.same) << "value " << U8(c.a) << " / " << U8(c.b);
    EXPECT_EQ(RegDeleteValueW(key_, ToWide(c.a).c_str()), ERROR_SUCCESS) << U8(c.a);
  }
}

// A device level turns the whole path into the device: "C:\dir\nul.txt" is "\\.\nul".
TEST_F(NameRulesOnWine, DeviceNamesAreDevicesToGetFullPathName) {
  for (const test::DeviceCase& c : test::kDeviceCases) {
    if (!c.onWine) continue;
    const std::wstring path = folder_ + ToWide(c.name);
    wchar_t full[MAX_PATH + 1] = {};
    // GetFullPathNameW works on the text of the path alone, so no file has to be made for these
    // names.
    ASSERT_NE(GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr), 0u) << U8(c.name);
    // rfind with position 0 asks whether the result starts with "\\.\". An ordinary name keeps the
    // test folder in front and does not.
    EXPECT_EQ(std::wstring(full).rfind(L"\\\\.\\", 0) == 0, c.device) << U8(c.name);
  }
}

TEST(NameRulesOnWineBmp, FoldCharIsTheSystemsUpcase) {
  using Upcase = WCHAR(NTAPI*)(WCHAR);
  // The function is looked up in ntdll at run time, so the test needs no import library for it;
  // the next line stops the test if the export is absent.
  const auto upcase = reinterpret_cast<Upcase>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  int differences = 0;
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const auto unit = static_cast<char16_t>(c);
    const auto system = static_cast<char16_t>(upcase(static_cast<WCHAR>(unit)));
    // The count rises for each difference, but only the first 20 are printed. With 25 differences
    // the log shows 20 units and the final check reports 25.
    if (FoldChar(unit) != system && ++differences <= 20) {
      ADD_FAILURE() << std::hex << "U+" << c << ": FoldChar " << unsigned{FoldChar(unit)} << ", system "
                    << unsigned{system};
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace instkit
