// The previous installation's folder: which package key names the product's entry,
// which InstallLocation values are usable and what the folder field then shows, read
// over the in-memory machine.

#include "wizard/logic/previous_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"
#include "platform/memory/memory_platform.h"

namespace instkit::wizard {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// A key entry names its parent by number, and the low numbers stand for the registry roots. These
// two are the roots under which a product entry is accepted.
constexpr std::uint16_t kHkcu = 2, kHklm = 3;  // root table indices
constexpr char16_t kList[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The entries the builder's [uninstall] table adds: the list without the flag, the
// product's id below it with the flag.
package::PackageBody BuilderStyle(std::uint16_t root, const std::u16string& id) {
  package::PackageBody body;
  // Flagged but outside the uninstall list, so the search must look at the place as well as the
  // flag, and not take the first flagged key.
  body.keys.push_back({u"Software\\Vendor", kHkcu, 1});
  body.keys.push_back({kList, root, 0});
  // Parent 6 is the list pushed just before: the package's own keys are numbered after the roots,
  // which puts keys[0] at 5 and keys[1] at 6. Pushing another key ahead of the list would make
  // this entry hang below the wrong parent.
  body.keys.push_back({id, 6, 1});
  return body;
}

// Lays text out as the registry stores it, low byte first, so u"C" becomes 43 00 and then 00 00
// for the terminator. Passing false for nul leaves the terminator out, as stored values may lack
// it.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool nul = true) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (nul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(FindProductKey, TakesTheFlaggedUninstallKeyUnderMachineOrUser) {
  const auto machine = FindProductKey(BuilderStyle(kHklm, u"Acme.Tool"));
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->root, kHkeyLocalMachine);
  EXPECT_EQ(machine->subKey, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme.Tool");
  EXPECT_EQ(machine->Path(),
            u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme.Tool");

  // One entry for the whole name, other case, a doubled backslash: the same place.
  package::PackageBody single;
  // The comparison ignores case and empty path parts, yet the result keeps the spelling of the
  // package and loses just the doubled backslash.
  single.keys.push_back({u"SOFTWARE\\microsoft\\Windows\\\\CurrentVersion\\UNINSTALL\\Tool", kHkcu, 1});
  const auto user = FindProductKey(single);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->root, kHkeyCurrentUser);
  EXPECT_EQ(user->subKey, u"SOFTWARE\\microsoft\\Windows\\CurrentVersion\\UNINSTALL\\Tool");
}

// Each body breaks one condition of a product entry: the flag, exactly one level below the list,
// the machine or user root, the Uninstall place, or a parent chain that can be followed.
TEST(FindProductKey, IgnoresKeysThatAreNotAProductEntry) {
  struct Case {
    const char* what;
    package::PackageBody body;
  };
  package::PackageBody unflagged = BuilderStyle(kHklm, u"Tool");
  // keys[2] is the product's own entry in BuilderStyle; the flagged Software\Vendor key stays and
  // must not be taken in its place.
  unflagged.keys[2].removeOnUndo = 0;
  package::PackageBody listItself;
  listItself.keys.push_back({kList, kHklm, 1});
  package::PackageBody deeper = BuilderStyle(kHklm, u"Tool\\Sub");
  package::PackageBody otherRoot = BuilderStyle(0, u"Tool");  // HKEY_CLASSES_ROOT
  package::PackageBody otherPlace;
  otherPlace.keys.push_back({u"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tool", kHklm, 1});
  package::PackageBody brokenChain;
  brokenChain.keys.push_back({u"Tool", 9, 1});  // a parent after its entry
  const std::vector<Case> cases = {
      {"unflagged", unflagged},         {"the list itself", listItself},    {"two levels", deeper},
      {"HKEY_CLASSES_ROOT", otherRoot}, {"Run, not Uninstall", otherPlace}, {"parent outside", brokenChain}};
  for (const Case& c : cases) EXPECT_EQ(FindProductKey(c.body), std::nullopt) << c.what;
}

// Closing backslashes are trimmed, even several of them, except at a drive's root: D: without its
// backslash would mean the current folder on that drive.
TEST(FolderFromInstallLocation, GivesTheFolderAsTheFieldWritesIt) {
  struct Case {
    std::u16string value;
    std::u16string folder;
  };
  const std::vector<Case> usable = {
      {u"C:\\Program Files\\Acme\\", u"C:\\Program Files\\Acme"},
      {u"C:\\Program Files\\Acme", u"C:\\Program Files\\Acme"},
      {u"D:\\Apps\\Acme\\\\", u"D:\\Apps\\Acme"},
      {u"D:\\", u"D:\\"},  // a drive's root keeps its backslash
      {u"\\\\server\\share\\Acme\\", u"\\\\server\\share\\Acme"},
      {u"C:\\Программы\\Акме\\", u"C:\\Программы\\Акме"},
  };
  for (const Case& c : usable) {
    EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, Utf16Bytes(c.value)), c.folder)
        << Utf16ToUtf8(c.value);
  }
  // No terminating NUL, text after a NUL, an odd last byte: the text up to the NUL.
  EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, Utf16Bytes(u"C:\\A", false)), u"C:\\A");
  EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, Utf16Bytes(u"C:\\A\\\0junk")), u"C:\\A");
  // C:\A takes 8 bytes, so the ninth is half a UTF-16 unit. It has to be dropped, not read as a
  // letter A.
  std::vector<std::uint8_t> odd = Utf16Bytes(u"C:\\A", false);
  odd.push_back(0x41);
  EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, odd), u"C:\\A");
}

TEST(FolderFromInstallLocation, RefusesWhatIsNoAbsoluteFolder) {
  for (const std::u16string value :
       {u"", u"\\", u"Acme", u"Acme\\Tool\\", u"\\Program Files\\Acme", u"C:Acme", u"C:", u"C:\\a\\..\\..\\b",
        u"C:\\a|b", u"C:\\a\u0001b", u"C:\\CON\\", u"C:\\a:stream", u"\\\\server", u"\\\\?\\C:\\Acme"}) {
    EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, Utf16Bytes(value)), std::nullopt)
        << Utf16ToUtf8(value);
  }
  // No bytes at all, unlike the empty text in the loop above, which still has its two-byte
  // terminator.
  EXPECT_EQ(FolderFromInstallLocation(platform::kRegSz, {}), std::nullopt);
  // Only text types: a REG_BINARY or REG_MULTI_SZ holding a path is not taken.
  EXPECT_EQ(FolderFromInstallLocation(platform::kRegBinary, Utf16Bytes(u"C:\\A\\")), std::nullopt);
  EXPECT_EQ(FolderFromInstallLocation(7, Utf16Bytes(u"C:\\A\\")), std::nullopt);
}

TEST(FolderFromInstallLocation, ExpandsAnExpandableText) {
  constexpr std::uint32_t kExpandSz = 2;
  // Knows a single text and answers anything else with an empty string, which stands for an
  // expansion that failed.
  const ExpandText expand = [](const std::u16string& text) {
    return text == u"%ProgramFiles%\\Acme\\" ? std::u16string(u"C:\\Program Files\\Acme\\")
                                             : std::u16string();
  };
  EXPECT_EQ(FolderFromInstallLocation(kExpandSz, Utf16Bytes(u"%ProgramFiles%\\Acme\\"), expand),
            u"C:\\Program Files\\Acme");
  EXPECT_EQ(FolderFromInstallLocation(kExpandSz, Utf16Bytes(u"%Unknown%\\Acme\\"), expand), std::nullopt);
  // With no expander the variable stays unresolved, and a text starting with % is no absolute
  // folder. The next check shows that an expandable value without variables needs no expander.
  EXPECT_EQ(FolderFromInstallLocation(kExpandSz, Utf16Bytes(u"%ProgramFiles%\\Acme\\")), std::nullopt);
  EXPECT_EQ(FolderFromInstallLocation(kExpandSz, Utf16Bytes(u"C:\\Acme\\")), u"C:\\Acme");
}

// Builds the machine up step by step: no key, a key without InstallLocation, then a usable value.
// The first two must give nullopt, so a missing key and a missing value look the same to the
// caller.
TEST(FindPreviousInstallation, ReadsTheProductKeyOnTheMachine) {
  const package::PackageBody body = BuilderStyle(kHklm, u"Acme.Tool");
  const std::u16string key = std::u16string(kList) + u"\\Acme.Tool";
  platform::MemoryPlatform os;
  EXPECT_EQ(FindPreviousInstallation(os, body), std::nullopt);  // not installed

  os.AddKey(kHkeyLocalMachine, key);
  EXPECT_EQ(FindPreviousInstallation(os, body), std::nullopt);  // no InstallLocation

  os.AddTextValue(kHkeyLocalMachine, key, u"InstallLocation", u"D:\\Tools\\Acme\\");
  const auto found = FindPreviousInstallation(os, body);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->folder, u"D:\\Tools\\Acme");
  EXPECT_EQ(found->keyPath, u"HKEY_LOCAL_MACHINE\\" + key);
  // Every key opened by the lookups so far, with or without a result, must be closed again.
  EXPECT_EQ(os.OpenKeyCount(), 0u);

  // The same product under the other root is another installation.
  EXPECT_EQ(FindPreviousInstallation(os, BuilderStyle(kHkcu, u"Acme.Tool")), std::nullopt);

  // Values that must not become a folder: a relative path, a number, and 70000 bytes of 0x41,
  // which is 35000 units of text with no terminator.
  for (const auto& [type, data] : std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>{
           {platform::kRegSz, Utf16Bytes(u"relative\\folder")},
           {platform::kRegDword, {1, 0, 0, 0}},
           {platform::kRegSz, std::vector<std::uint8_t>(70000, 0x41)}}) {
    os.AddValue(kHkeyLocalMachine, key, u"InstallLocation", type, data);
    EXPECT_EQ(FindPreviousInstallation(os, body), std::nullopt) << type << " " << data.size();
  }
  EXPECT_EQ(os.OpenKeyCount(), 0u);
}

TEST(FindPreviousInstallation, AMachineThatCannotBeReadGivesTheDefault) {
  const package::PackageBody body = BuilderStyle(kHkcu, u"Tool");
  platform::MemoryPlatform os;
  os.AddTextValue(kHkeyCurrentUser, std::u16string(kList) + u"\\Tool", u"InstallLocation", u"C:\\Tool\\");
  // Makes the first value query fail although the key and a usable value are there, so the lookup
  // breaks off after opening the key.
  os.FailCall(platform::Call::QueryValue, 1);
  EXPECT_EQ(FindPreviousInstallation(os, body), std::nullopt);
  // The failed query must not leave the key open.
  EXPECT_EQ(os.OpenKeyCount(), 0u);
  // The same lookup now succeeds, which shows that the nullopt above came from the failed query
  // and not from the set-up, and that a failure is not remembered.
  EXPECT_EQ(FindPreviousInstallation(os, body)->folder, u"C:\\Tool");
}

}  // namespace
}  // namespace instkit::wizard
