/*
 * Checks how folder and key tables are turned into full paths by following parent indexes up to a
 * fixed entry. Folder entries 0 to 2 and key indexes 0 to 4 are such fixed ends. An index outside
 * the table or a chain that never reaches an end must throw DamagedData rather than read out of
 * bounds or loop forever.
 */
#include "records/tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"

namespace instkit {
namespace {

TEST(FolderPath, ComposesThroughParentsAndKeepsFixedNamesAsStored) {
  // Entries 0 to 2 return their names as stored, even though parents 7 and 9 lie outside the
  // table. Entry 4 goes through 3 to 2, giving "C:\App\" + "Data\" + "Maps\".
  const TFolders folders = {{u"P\\", 7}, {u"D\\", 9}, {u"C:\\App\\", 1}, {u"Data\\", 2}, {u"Maps\\", 3}};
  EXPECT_EQ(FolderPath(0, folders), u"P\\");
  EXPECT_EQ(FolderPath(1, folders), u"D\\");
  EXPECT_EQ(FolderPath(2, folders), u"C:\\App\\");
  EXPECT_EQ(FolderPath(4, folders), u"C:\\App\\Data\\Maps\\");
}

TEST(FolderPath, FailsOnAnIndexOutsideTheTableOrAChainWithoutEnd) {
  // Index 4 is one past the end; index 3 exists, but its parent 9 does not.
  const TFolders outside = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"X\\", 9}};
  EXPECT_THROW(FolderPath(4, outside), DamagedData);
  EXPECT_THROW(FolderPath(3, outside), DamagedData);
  const TFolders loop = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"A\\", 4}, {u"B\\", 3}};
  EXPECT_THROW(FolderPath(4, loop), DamagedData);
  const TFolders self = {{u"P\\", 0}, {u"D\\", 0}, {u"C:\\", 0}, {u"A\\", 3}};
  EXPECT_THROW(FolderPath(3, self), DamagedData);
}

TEST(InitRootKeys, FixesTheFiveRootsInAlphabeticalOrder) {
  // The junk entry must be gone afterwards: the table is replaced by the roots, not extended.
  TKeys keys = {{u"junk", 9, 1, 1}};
  EXPECT_EQ(InitRootKeys(keys), 5);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[1].Name, u"HKEY_CURRENT_CONFIG");
  EXPECT_EQ(keys[1].Handle, 0x80000005u);
  EXPECT_EQ(keys[3].Name, u"HKEY_LOCAL_MACHINE");
  EXPECT_EQ(keys[3].Handle, 0x80000002u);
  for (std::uint16_t i = 0; i < 5; ++i) {
    // Each root is its own parent.
    EXPECT_EQ(keys[i].Parent, i);
    EXPECT_EQ(keys[i].RemoveOnUndo, 0);
  }
}

// Any table of entries with a name and a parent: the package's keys, the log's.
struct KeyEntry {
  std::u16string name;
  // Values 0 to 4 name a root; from 5 on they count this table's entries, so 5 is the first.
  std::uint16_t parent;
};

TEST(KeyPlaceOf, WalksToTheRootAndNamesTheKeyFromIt) {
  const std::vector<KeyEntry> keys = {{u"Software\\Vendor", 2}, {u"Tool", 5}, {u"2.1", 6}};
  // 7 is "2.1", its parent 6 is "Tool", then 5 is "Software\Vendor", whose parent 2 is the root.
  const KeyPlace tool = KeyPlaceOf(7, keys);
  EXPECT_EQ(tool.root, 2);
  EXPECT_EQ(tool.path, u"Software\\Vendor\\Tool\\2.1");
  EXPECT_EQ(KeyPathText(tool), u"HKEY_CURRENT_USER\\Software\\Vendor\\Tool\\2.1");
  EXPECT_EQ(KeyPathText(KeyPlaceOf(3, keys)), u"HKEY_LOCAL_MACHINE");
}

TEST(KeyPlaceOf, FailsOnAnIndexOutsideTheTableOrAParentNotEarlier) {
  const std::vector<KeyEntry> keys = {{u"A", 2}, {u"B", 7}, {u"C", 6}};
  // Three entries take indexes 5 to 7, so 8 is the first one outside.
  EXPECT_THROW(KeyPlaceOf(8, keys), DamagedData);
  EXPECT_THROW(KeyPlaceOf(6, keys), DamagedData);  // its parent comes later
  EXPECT_THROW(KeyPlaceOf(7, keys), DamagedData);  // a loop: 7 -> 6 -> 7
}

}  // namespace
}  // namespace instkit
