// The machine's all-users folders, read from the registry or the known folders.

#include "engine/shell_folders.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory/memory_platform.h"

namespace instkit::engine {
namespace {

// The helper below writes under this key of HKEY_LOCAL_MACHINE, so the tests pass only while
// GetShellFolder reads the same key.
constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Stores data exactly as given, adding no terminating NUL, so each test decides whether the value
// ends in one. A failed ASSERT_EQ leaves only this helper, and the calling test goes on.
void StoreShellFolder(platform::Platform& os, const std::u16string& name, const std::u16string& data) {
  platform::KeyHandle key = 0;
  ASSERT_EQ(os.CreateKey(platform::kHkeyLocalMachine, kShellFolders, platform::kKeyAllAccess, key), 0);
  std::vector<std::uint8_t> bytes;
  // Registry text is UTF-16 with the low byte first: 'P' (0x0050) becomes 50 00.
  for (char16_t c : data)
    bytes.push_back(static_cast<std::uint8_t>(c)), bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  // The size is in bytes, not characters: the 8 characters of C:\Progs give 16, and 18 with a NUL.
  os.SetValue(key, name, platform::kRegSz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  os.CloseKey(key);
}

TEST(GetShellFolder, ReadsTheStoredValueWithOneTrailingBackslash) {
  // The explicit length 9 keeps the NUL after the 8 visible characters; without it the literal
  // would end before the NUL.
  const struct {
    std::u16string stored;
    std::u16string expected;
  } cases[] = {
      {std::u16string(u"C:\\Progs\0", 9), u"C:\\Progs\\"},
      {u"C:\\Progs\\", u"C:\\Progs\\"},
      {u"C:\\Progs", u"C:\\Progs\\"},
  };
  for (const auto& c : cases) {
    platform::MemoryPlatform os;
    StoreShellFolder(os, u"Common Programs", c.stored);
    EXPECT_EQ(GetShellFolder(os, u"Common Programs"), c.expected);
  }
}

TEST(GetShellFolder, FallsBackToTheKnownFolderWhenTheRegistryGivesNothing) {
  platform::MemoryPlatform os;
  os.SetKnownFolderPath(platform::KnownFolder::CommonPrograms, u"C:\\Known\\Programs");
  os.SetKnownFolderPath(platform::KnownFolder::PublicDesktop, u"C:\\Users\\Public\\Desktop");
  // No key at all.
  EXPECT_EQ(GetShellFolder(os, u"Common Programs"), u"C:\\Known\\Programs\\");
  // A value that holds a single NUL, and a missing value.
  StoreShellFolder(os, u"Common Programs", std::u16string(1, u'\0'));
  EXPECT_EQ(GetShellFolder(os, u"Common Programs"), u"C:\\Known\\Programs\\");
  // The key exists by now, but only with the programs value, so this lookup covers the missing
  // value.
  EXPECT_EQ(GetShellFolder(os, u"Common Desktop"), u"C:\\Users\\Public\\Desktop\\");
  // Nothing anywhere: empty, never a lone backslash.
  os.SetKnownFolderPath(platform::KnownFolder::CommonPrograms, u"");
  // The stored NUL is still there, so both sources come up empty.
  EXPECT_EQ(GetShellFolder(os, u"Common Programs"), u"");
}

TEST(InitFolders, FillsTheThreeFixedEntries) {
  platform::MemoryPlatform os;
  StoreShellFolder(os, u"Common Programs", u"C:\\P");
  StoreShellFolder(os, u"Common Desktop", u"C:\\D\\");
  // Starting with seven entries shows that InitFolders resizes the list to three instead of
  // appending.
  TFolders folders(7);
  EXPECT_EQ(InitFolders(os, folders, u"C:\\App\\"), 3);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].Name, u"C:\\P\\");
  EXPECT_EQ(folders[1].Name, u"C:\\D\\");
  EXPECT_EQ(folders[2].Name, u"C:\\App\\");
}

}  // namespace
}  // namespace instkit::engine
