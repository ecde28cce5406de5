#include "records/tables.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "base/failure.h"

namespace instkit {
namespace {

TEST(FolderPath, ComposesThroughParentsAndKeepsFixedNamesAsStored) {
  const TFolders folders = {{u"P\\", 7}, {u"D\\", 9}, {u"C:\\App\\", 1}, {u"Data\\", 2}, {u"Maps\\", 3}};
  EXPECT_EQ(FolderPath(0, folders), u"P\\");
  EXPECT_EQ(FolderPath(1, folders), u"D\\");
  EXPECT_EQ(FolderPath(2, folders), u"C:\\App\\");
  EXPECT_EQ(FolderPath(4, folders), u"C:\\App\\Data\\Maps\\");
}

TEST(FolderPath, FailsOnAnIndexOutsideTheTableOrAChainWithoutEnd) {
  const TFolders outside = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"X\\", 9}};
  EXPECT_THROW(FolderPath(4, outside), DamagedData);
  EXPECT_THROW(FolderPath(3, outside), DamagedData);
  const TFolders loop = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"A\\", 4}, {u"B\\", 3}};
  EXPECT_THROW(FolderPath(4, loop), DamagedData);
  const TFolders self = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"A\\", 3}};
  EXPECT_THROW(FolderPath(3, self), DamagedData);
}

TEST(InitRootKeys, FixesTheFiveRootsInAlphabeticalOrder) {
  TKeys keys = {{u"junk", 9, 1, 1}};
  EXPECT_EQ(InitRootKeys(keys), 5);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[1].Name, u"HKEY_CURRENT_CONFIG");
  EXPECT_EQ(keys[1].Handle, 0x80000005u);
  EXPECT_EQ(keys[3].Name, u"HKEY_LOCAL_MACHINE");
  EXPECT_EQ(keys[3].Handle, 0x80000002u);
  for (std::uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(keys[i].Parent, i);
    EXPECT_EQ(keys[i].RemoveOnUndo, 0);
  }
}

constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

void StoreShellFolder(platform::Platform& os, const std::u16string& name, const std::u16string& data) {
  platform::KeyHandle key = 0;
  ASSERT_EQ(os.CreateKey(platform::kHkeyLocalMachine, kShellFolders, platform::kKeyAllAccess, key), 0);
  std::vector<std::uint8_t> bytes;
  for (char16_t c : data)
    bytes.push_back(static_cast<std::uint8_t>(c)), bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  os.SetValue(key, name, platform::kRegSz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  os.CloseKey(key);
}

TEST(GetShellFolder, ReadsTheStoredValueWithOneTrailingBackslash) {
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
  EXPECT_EQ(GetShellFolder(os, u"Common Desktop"), u"C:\\Users\\Public\\Desktop\\");
  // Nothing anywhere: empty, never a lone backslash.
  os.SetKnownFolderPath(platform::KnownFolder::CommonPrograms, u"");
  EXPECT_EQ(GetShellFolder(os, u"Common Programs"), u"");
}

TEST(InitFolders, FillsTheThreeFixedEntries) {
  platform::MemoryPlatform os;
  StoreShellFolder(os, u"Common Programs", u"C:\\P");
  StoreShellFolder(os, u"Common Desktop", u"C:\\D\\");
  TFolders folders(7);
  EXPECT_EQ(InitFolders(os, folders, u"C:\\App\\"), 3);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].Name, u"C:\\P\\");
  EXPECT_EQ(folders[1].Name, u"C:\\D\\");
  EXPECT_EQ(folders[2].Name, u"C:\\App\\");
}

}  // namespace
}  // namespace instkit
