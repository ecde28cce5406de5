// What only the Win32 side has: the mapping of the predefined keys, the owners that must
// not close them, the extended-length form of paths, and the resource helpers (on this
// test program's own resources).

#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/extended_path.h"
#include "platform/win32/handles.h"
#include "platform/win32/resources.h"
#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"

namespace instkit::platform::win32 {
namespace {

TEST(Win32Keys, RootValuesBecomeThePredefinedKeysAndBack) {
  const std::pair<KeyHandle, HKEY> roots[] = {
      {kHkeyClassesRoot, HKEY_CLASSES_ROOT},     {kHkeyCurrentUser, HKEY_CURRENT_USER},
      {kHkeyLocalMachine, HKEY_LOCAL_MACHINE},   {kHkeyUsers, HKEY_USERS},
      {kHkeyCurrentConfig, HKEY_CURRENT_CONFIG},
  };
  for (const auto& [value, hkey] : roots) {
    EXPECT_EQ(ToHkey(value), hkey);
    EXPECT_EQ(FromHkey(hkey), value);
    EXPECT_TRUE(IsPredefinedKey(hkey));
  }
  // An ordinary handle passes through unchanged.
  EXPECT_EQ(ToHkey(0x1A4), reinterpret_cast<HKEY>(0x1A4));
  EXPECT_EQ(FromHkey(reinterpret_cast<HKEY>(0x1A4)), 0x1A4u);
}

TEST(Win32Keys, OwnerClosesOrdinaryKeysButNeverARoot) {
  Win32Platform os;
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
  {
    UniqueHkey owner(raw);
    UniqueHkey moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), raw);
  }
  EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE) << "the owner closed it already";
  { UniqueHkey root(HKEY_CURRENT_USER); }
  KeyHandle h = 0;
  EXPECT_EQ(os.OpenKey(kHkeyCurrentUser, u"Software", KEY_READ, h), ERROR_SUCCESS);
  EXPECT_EQ(os.CloseKey(h), ERROR_SUCCESS);
}

// The registry API counts a REG_SZ terminator that the caller left out of the size when
// the code unit right after the data is NUL (a std::u16string always has one there). The
// memory platform does not model this; code that wants an exact size passes the NUL.
TEST(Win32Keys, TextWrittenWithoutItsNulGainsItWhenOneFollows) {
  Win32Platform os;
  const std::wstring wide = L"Software\\instkit-tests-nul-" + std::to_wstring(GetCurrentProcessId());
  const std::u16string keyPath(wide.begin(), wide.end());
  KeyHandle h = 0;
  ASSERT_EQ(os.CreateKey(kHkeyCurrentUser, keyPath, KEY_ALL_ACCESS, h), ERROR_SUCCESS);
  const std::u16string text = u"abc";
  ASSERT_EQ(os.SetValue(h, u"t", REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()), 6),
            ERROR_SUCCESS);
  std::uint32_t size = 0;
  EXPECT_EQ(os.QueryValue(h, u"t", nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(os.CloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(os.DeleteKey(kHkeyCurrentUser, keyPath), ERROR_SUCCESS);
}

// Without COM on the calling thread the shell link object cannot be created: the call
// throws (as the engine expects of an unavailable object) instead of returning false.
TEST(Win32ShellLink, ThrowsWithoutComAndSavesWithIt) {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::wstring link =
      std::wstring(temp) + L"instkit-tests-com-" + std::to_wstring(GetCurrentProcessId()) + L".lnk";
  const std::u16string linkPath(link.begin(), link.end());
  const std::u16string target = u"C:\\windows\\notepad.exe";
  bool threw = false;
  bool saved = false;
  std::thread([&] {
    Win32Platform os;
    try {
      os.SaveShellLink(target, u"C:\\windows\\", linkPath, {});
    } catch (const Failure&) {
      threw = true;
    }
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      saved = os.SaveShellLink(target, u"C:\\windows\\", linkPath, {});
      CoUninitialize();
    }
  }).join();
  EXPECT_TRUE(threw);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(DeleteFileW(link.c_str()));
}

TEST(Win32Paths, AbsolutePathsTakeTheExtendedFormAndOthersStayAsTheyAre) {
  const std::u16string longName(200, u'n');
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\Program Files\\Demo\\a.txt", u"\\\\?\\C:\\Program Files\\Demo\\a.txt"},
      {u"c:/dir/sub/", u"\\\\?\\c:\\dir\\sub\\"},  // the prefix turns off the slash conversion
      {u"C:\\a\\.\\b\\..\\c\\\\d", u"\\\\?\\C:\\a\\c\\d"},  // nor would ".." or "\\\\" be read
      {u"C:\\" + longName + u"\\" + longName, u"\\\\?\\C:\\" + longName + u"\\" + longName},
      {u"\\\\server\\share\\dir\\f.txt", u"\\\\?\\UNC\\server\\share\\dir\\f.txt"},
      {u"//server/share/f.txt", u"\\\\?\\UNC\\server\\share\\f.txt"},
      // Already extended or a device: as they are, slashes included.
      {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\a/b"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {u"\\\\.\\pipe\\name", u"\\\\.\\pipe\\name"},
      // Relative to the current folder or drive: no extended form exists for them.
      {u"a\\b.txt", u"a\\b.txt"},
      {u"\\rooted\\b.txt", u"\\rooted\\b.txt"},
      {u"C:relative", u"C:relative"},
      {u"", u""},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(Utf16ToUtf8(ExtendedPath(path)), Utf16ToUtf8(expected)) << Utf16ToUtf8(path);
  }
}

// The shell link keeps a target deeper than MAX_PATH by its short form, which only an
// existing target has: to a missing one no link is saved (it would point nowhere).
TEST(Win32ShellLink, NoLinkToATargetDeeperThanMaxPathThatHasNoShortForm) {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::u16string link = FromWide(temp) + u"instkit-tests-deep-" + ToU16(std::to_wstring(GetCurrentProcessId())) +
                              u".lnk";
  const std::u16string missing = FromWide(temp) + std::u16string(150, u'm') + u"\\" + std::u16string(150, u'n');
  bool saved = true;
  std::thread([&] {
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      saved = Win32Platform().SaveShellLink(missing, FromWide(temp), link, {});
      CoUninitialize();
    }
  }).join();
  EXPECT_FALSE(saved);
  EXPECT_EQ(GetFileAttributesW(WidePtr(link)), INVALID_FILE_ATTRIBUTES);
}

std::vector<std::uint8_t> Expected() {
  std::ifstream in(INSTKIT_TEST_RESOURCE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Win32Resources, FindsRcDataInThisProgramAndInAnotherOpenedAsData) {
  const auto expected = Expected();
  ASSERT_FALSE(expected.empty());
  auto own = FindRcData(nullptr, L"TestData");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(own->begin(), own->end()), expected);
  EXPECT_FALSE(FindRcData(nullptr, L"NoSuchData").has_value());

  wchar_t self[MAX_PATH * 4] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH * 4), 0u);
  UniqueModule module = OpenResourceModule(reinterpret_cast<const char16_t*>(self));
  ASSERT_TRUE(module) << "error " << GetLastError();
  auto other = FindRcData(module.get(), L"testdata");  // resource names ignore case
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(other->begin(), other->end()), expected);

  EXPECT_FALSE(OpenResourceModule(u"C:\\no\\such\\program.exe"));
}

}  // namespace
}  // namespace instkit::platform::win32
