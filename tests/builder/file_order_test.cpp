// The order format 2 stores files in: by extension, name and folder; every reference to
// a file follows it.

#include "builder/file_order.h"

#include <gtest/gtest.h>

namespace instkit::builder {
namespace {

TEST(FileOrder, AlikeFilesMeetAndReferencesFollow) {
  BuildPlan plan;
  plan.body.folders = {{u"zeta", 2}, {u"Alpha", 2}};  // indices 3 and 4
  plan.body.files = {
      {u"readme.TXT", 3, 1}, {u"copyright", 3, 2}, {u"b.dll", 2, 3}, {u"copyright", 4, 4},
      {u"a.txt", 4, 5},      {u"uninstall.exe", 2, 6}, {u"A.DLL", 3, 7},
  };
  plan.sources = {"readme", "copyright-zeta", "b", "copyright-alpha", "a", "", "A"};
  plan.generated[5] = {1, 2, 3};
  package::PackageShortcut shortcut;
  shortcut.variant[0] = {u"Read me", 1, 0};  // file 0
  shortcut.variant[1] = {u"App", 0, 3};      // folder 3, not a file
  plan.body.shortcuts = {shortcut};

  OrderFilesForCompression(plan);

  std::vector<std::u16string> names;
  for (const package::PackageFile& f : plan.body.files) names.push_back(f.name + u"@" + std::u16string(1, u'0' + f.folder));
  // No extension first; equal names by their folders' paths (Alpha before zeta), in any case.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"copyright@4", u"copyright@3", u"A.DLL@3", u"b.dll@2",
                                                 u"uninstall.exe@2", u"a.txt@4", u"readme.TXT@3"}));
  EXPECT_EQ(plan.sources, (std::vector<std::filesystem::path>{"copyright-alpha", "copyright-zeta", "A", "b", "", "a",
                                                              "readme"}));
  ASSERT_EQ(plan.generated.size(), 1u);
  EXPECT_EQ(plan.generated.begin()->first, 4u);
  EXPECT_EQ(plan.body.shortcuts[0].variant[0].target, 6);
  EXPECT_EQ(plan.body.shortcuts[0].variant[1].target, 3);
}

}  // namespace
}  // namespace instkit::builder
