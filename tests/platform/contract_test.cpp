// The platform contract: what the core relies on from the OS, written once against the
// Platform interface and run over every machine (the in-memory one everywhere, the real
// Win32 one on Windows and under Wine). Where the two disagree, one of them is wrong.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "test_machines.h"

namespace instkit::platform::testing {
namespace {

// Runs typed GoogleTest cases against a Platform, covering registry, files, shell links, known
// folders, date and restart sessions, and checks the result codes as well as what is left behind.
// GoogleTest builds a new fixture with its own machine for each test. The fixture's helpers place
// keys and files below that machine's key path and folder. Tests act through os() and turn to
// machine_ for what they need beyond it: holding a file open, marking it read-only, reading
// contents or a link back. Utf16Bytes and Bytes build the data to store; Utf16Bytes puts the low
// byte first, so u"A" with its NUL becomes 41 00 00 00.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& s, bool withNul) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (withNul) out.insert(out.end(), {0, 0});
  return out;
}

// Copies the characters without a terminator, so Bytes("x") is one byte and Bytes("contents") is
// eight. The size limit checks below count on that.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// M has to offer os(), Folder(), KeyPath(), MissingDrive(), ReadFile, ReadLink, MakeReadOnly,
// ReadOnlyRefusesWriting, HoldOpen and a static kName. Test bodies reach the members through
// this-> because the base class depends on M, and unqualified names would not be looked up there.
template <typename M>
class PlatformContract : public ::testing::Test {
 protected:
  Platform& os() { return machine_.os(); }
  std::u16string InFolder(const std::u16string& rel) { return machine_.Folder() + u"\\" + rel; }
  // Key(u"") yields the workspace key path with a trailing backslash. KeyThere(u"") therefore
  // relies on the rule, checked in SubkeyPathRules, that a trailing separator is ignored.
  std::u16string Key(const std::u16string& rel) { return machine_.KeyPath() + u"\\" + rel; }

  // Opens (creating) a key below the workspace key; fails the test when it cannot.
  KeyHandle Create(const std::u16string& rel) {
    // Starts at 0 so that a failed call which leaves it alone still gives the caller a value it
    // can test. The check is an EXPECT because ASSERT macros can only be used in functions
    // returning void.
    KeyHandle h = 0;
    EXPECT_EQ(os().CreateKey(kHkeyCurrentUser, Key(rel), kKeyAllAccess, h), kErrorSuccess)
        << Utf16ToUtf8(rel);
    // The caller owns the handle and has to close it.
    return h;
  }
  // Opens with query access only and closes at once, so looking changes nothing and leaves no
  // handle behind. Every error counts as "not there", not just a missing key.
  bool KeyThere(const std::u16string& rel) {
    KeyHandle h = 0;
    if (os().OpenKey(kHkeyCurrentUser, Key(rel), kKeyQueryValue, h) != kErrorSuccess) return false;
    os().CloseKey(h);
    return true;
  }
  void WriteFile(const std::u16string& path, const std::vector<std::uint8_t>& data) {
    auto writer = os().OpenFileForWriting(path);
    // An empty file comes from opening and closing alone, without a Write of zero bytes. If
    // opening fails, the exception leaves this helper and fails the test.
    if (!data.empty()) writer->Write(data.data(), data.size());
    writer->Close();
  }
  // The message of the Failure that OpenFileForWriting throws; empty when it succeeds.
  std::string OpenFailure(const std::u16string& path) {
    // Only Failure is caught. An exception of another type goes through and fails the calling
    // test, so the contract also fixes which type is thrown.
    try {
      os().OpenFileForWriting(path)->Close();
    } catch (const Failure& f) {
      return f.what();
    }
    return {};
  }

  // Protected rather than private because each TYPED_TEST body is a member of a class derived from
  // this fixture.
  M machine_;
};

#ifdef INSTKIT_TEST_WIN32
using Machines = ::testing::Types<MemoryMachine, Win32Machine>;
#else
using Machines = ::testing::Types<MemoryMachine>;
#endif
// GoogleTest calls GetName for each type in the list and uses the result as the suite name's
// suffix, in place of the plain index, so a failure shows which machine it came from.
struct MachineNames {
  template <typename M>
  static std::string GetName(int) {
    return M::kName;
  }
};
// Has to stand before the first TYPED_TEST, which refers to the types registered here.
TYPED_TEST_SUITE(PlatformContract, Machines, MachineNames);

// --- Registry keys ----------------------------------------------------------------------

TYPED_TEST(PlatformContract, CreateKeyMakesEveryMissingLevelAndNamesIgnoreCase) {
  // Three levels are missing below the workspace key and one call makes them all. The last is
  // Cyrillic so that the checks below cover case folding beyond ASCII.
  KeyHandle deep = this->Create(u"Vendor\\Product\\Ключ");
  ASSERT_NE(deep, 0u);
  EXPECT_TRUE(this->KeyThere(u"vendor"));
  EXPECT_TRUE(this->KeyThere(u"VENDOR\\product"));
  EXPECT_TRUE(this->KeyThere(u"vendor\\PRODUCT\\КЛЮЧ"));
  EXPECT_FALSE(this->KeyThere(u"vendor\\PRODUCT\\Other"));

  // Creating an existing key opens it: a value set through one handle is seen through
  // the other.
  KeyHandle again = this->Create(u"VENDOR\\PRODUCT\\ключ");
  ASSERT_NE(again, 0u);
  // Two opens of one key give two handles, and each needs its own CloseKey, as the loop at the end
  // does.
  EXPECT_NE(again, deep);
  std::uint32_t v = 7;
  // Written as "n" and queried as "N" below: value names ignore case just as key names do.
  ASSERT_EQ(this->os().SetValue(deep, u"n", kRegDword, reinterpret_cast<std::uint8_t*>(&v), 4),
            kErrorSuccess);
  std::uint32_t size = 0;
  EXPECT_EQ(this->os().QueryValue(again, u"N", nullptr, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 4u);

  // A key created under an opened key (not a root) lands below it.
  KeyHandle child = 0;
  ASSERT_EQ(this->os().CreateKey(deep, u"Sub", kKeyAllAccess, child), kErrorSuccess);
  EXPECT_TRUE(this->KeyThere(u"Vendor\\Product\\Ключ\\Sub"));
  for (KeyHandle h : {deep, again, child}) EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

TYPED_TEST(PlatformContract, OpenKeyOfMissingKeyFailsWithFileNotFound) {
  // Starts at a nonzero value so that the check for 0 below proves the failing call reset the
  // handle, rather than finding an initial 0 untouched.
  KeyHandle h = 12345;
  EXPECT_EQ(this->os().OpenKey(kHkeyCurrentUser, this->Key(u"Missing\\Deeper"), kKeyAllAccess, h),
            kErrorFileNotFound);
  EXPECT_EQ(h, 0u);
  EXPECT_FALSE(this->KeyThere(u"Missing"));  // opening creates nothing
}

TYPED_TEST(PlatformContract, RootKeysStayOpenAfterCloseKey) {
  // Closing a predefined root reports success but has no effect. The two calls that follow would
  // fail if it really closed the root.
  EXPECT_EQ(this->os().CloseKey(kHkeyCurrentUser), kErrorSuccess);
  EXPECT_TRUE(this->KeyThere(u""));
  KeyHandle h = 0;
  EXPECT_EQ(this->os().CreateKey(kHkeyCurrentUser, this->Key(u"AfterRootClose"), kKeyAllAccess, h),
            kErrorSuccess);
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

TYPED_TEST(PlatformContract, ClosedHandleIsInvalid) {
  KeyHandle h = this->Create(u"Closed");
  ASSERT_EQ(this->os().CloseKey(h), kErrorSuccess);
  // No key is opened between the close above and the checks on h. A system may hand out a handle
  // number again, and then h could name a live key.
  std::uint32_t size = 0;
  EXPECT_EQ(this->os().QueryValue(h, u"x", nullptr, nullptr, &size), kErrorInvalidHandle);
  EXPECT_EQ(this->os().CloseKey(h), kErrorInvalidHandle);
  EXPECT_EQ(this->os().CloseKey(0), kErrorInvalidHandle);
  // Handle 0 is not accepted as a parent either, so a handle left at 0 by a failed open is
  // reported here instead of being taken for a root.
  KeyHandle out = 0;
  EXPECT_EQ(this->os().OpenKey(0, u"Software", kKeyAllAccess, out), kErrorInvalidHandle);
}

TYPED_TEST(PlatformContract, DeleteKeyRemovesOnlyLeavesAndOnlyTheDeepestLevel) {
  // Builds A with the subkeys B and B2, and C below B. The handles are closed at once, as only the
  // tree is needed; A is opened again by name below.
  for (KeyHandle h : {this->Create(u"A\\B\\C"), this->Create(u"A\\B2")}) this->os().CloseKey(h);
  KeyHandle a = 0;
  ASSERT_EQ(this->os().OpenKey(kHkeyCurrentUser, this->Key(u"A"), kKeyAllAccess, a), kErrorSuccess);

  EXPECT_EQ(this->os().DeleteKey(a, u"B"), kErrorAccessDenied);  // still has C
  EXPECT_EQ(this->os().DeleteKey(a, u"b\\c"), kErrorSuccess);    // path: only C goes
  EXPECT_FALSE(this->KeyThere(u"A\\B\\C"));
  EXPECT_TRUE(this->KeyThere(u"A\\B"));
  // The same path a second time: B is still there but C is not, and the missing last level is
  // reported as file not found.
  EXPECT_EQ(this->os().DeleteKey(a, u"b\\c"), kErrorFileNotFound);
  EXPECT_EQ(this->os().DeleteKey(a, u"B"), kErrorSuccess);
  EXPECT_EQ(this->os().DeleteKey(a, u"B2"), kErrorSuccess);
  EXPECT_EQ(this->os().CloseKey(a), kErrorSuccess);
  // With B and B2 gone, A is a leaf and can go too. Deletion has to run from the bottom up, since
  // a key with subkeys is refused.
  EXPECT_EQ(this->os().DeleteKey(kHkeyCurrentUser, this->Key(u"A")), kErrorSuccess);
  EXPECT_FALSE(this->KeyThere(u"A"));
}

TYPED_TEST(PlatformContract, HandleOfDeletedKeyReportsKeyDeleted) {
  KeyHandle h = this->Create(u"Doomed");
  std::uint32_t v = 1;
  ASSERT_EQ(this->os().SetValue(h, u"v", kRegDword, reinterpret_cast<std::uint8_t*>(&v), 4), kErrorSuccess);
  // A key with values but no subkeys can be deleted while a handle to it is open.
  ASSERT_EQ(this->os().DeleteKey(kHkeyCurrentUser, this->Key(u"Doomed")), kErrorSuccess);
  std::uint32_t size = 4;
  EXPECT_EQ(this->os().QueryValue(h, u"v", nullptr, nullptr, &size), kErrorKeyDeleted);
  EXPECT_EQ(this->os().SetValue(h, u"w", kRegDword, reinterpret_cast<std::uint8_t*>(&v), 4),
            kErrorKeyDeleted);
  // Creating below a deleted key must fail rather than bring the key back; the last check of this
  // test confirms that nothing reappeared under the name.
  KeyHandle child = 0;
  EXPECT_EQ(this->os().CreateKey(h, u"Child", kKeyAllAccess, child), kErrorKeyDeleted);
  EXPECT_EQ(child, 0u);
  // A handle outlives its key: it answers every other call here with "key deleted", yet still has
  // to be closed, and that succeeds.
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
  EXPECT_FALSE(this->KeyThere(u"Doomed"));
}

TYPED_TEST(PlatformContract, SubkeyPathRules) {
  auto& os = this->os();
  KeyHandle h = 0;
  // A leading backslash is refused everywhere.
  const std::u16string lead = std::u16string(1, u'\\') + this->machine_.KeyPath();
  EXPECT_EQ(os.CreateKey(kHkeyCurrentUser, lead + u"\\Lead", kKeyAllAccess, h), kErrorBadPathname);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(os.OpenKey(kHkeyCurrentUser, lead, kKeyAllAccess, h), kErrorBadPathname);
  EXPECT_EQ(os.DeleteKey(kHkeyCurrentUser, lead), kErrorBadPathname);
  // The refused DeleteKey must not have touched the workspace key itself.
  EXPECT_TRUE(this->KeyThere(u""));

  // Repeated and trailing separators count as one.
  KeyHandle key = this->Create(u"One\\\\Two\\");
  EXPECT_TRUE(this->KeyThere(u"One\\Two"));
  EXPECT_TRUE(this->KeyThere(u"One\\Two\\"));

  // An empty path is the key itself: a second handle, and DeleteKey deletes the key.
  KeyHandle same = 0;
  ASSERT_EQ(os.OpenKey(key, u"", kKeyAllAccess, same), kErrorSuccess);
  EXPECT_NE(same, key);
  std::uint8_t four[4] = {4, 0, 0, 0};
  // Set through one handle and found through the other, which shows that both stand for the same
  // key and not for a copy.
  ASSERT_EQ(os.SetValue(same, u"v", kRegDword, four, 4), kErrorSuccess);
  EXPECT_EQ(os.QueryValue(key, u"v", nullptr, nullptr, nullptr), kErrorSuccess);
  // One\Two has no subkeys, so the rule that only leaves can be deleted allows this even with two
  // handles open on it.
  EXPECT_EQ(os.DeleteKey(same, u""), kErrorSuccess);
  EXPECT_FALSE(this->KeyThere(u"One\\Two"));
  EXPECT_EQ(os.DeleteKey(kHkeyCurrentUser, u""), kErrorAccessDenied);  // never a root
  for (KeyHandle k : {key, same}) EXPECT_EQ(os.CloseKey(k), kErrorSuccess);
}

TYPED_TEST(PlatformContract, KeyOpenedForQueryOnlyRefusesWrites) {
  // The key is made with full access and closed first, so that the handle tested below has query
  // access and nothing more.
  this->os().CloseKey(this->Create(u"ReadOnlyKey"));
  KeyHandle h = 0;
  ASSERT_EQ(this->os().OpenKey(kHkeyCurrentUser, this->Key(u"ReadOnlyKey"), kKeyQueryValue, h),
            kErrorSuccess);
  std::uint32_t v = 1;
  EXPECT_EQ(this->os().SetValue(h, u"v", kRegDword, reinterpret_cast<std::uint8_t*>(&v), 4),
            kErrorAccessDenied);
  // The value does not exist, yet the answer is "access denied" and not "file not found": the
  // access right is checked before the name is looked up.
  EXPECT_EQ(this->os().DeleteValue(h, u"v"), kErrorAccessDenied);
  std::uint32_t size = 0;
  // Reading is allowed through this handle, so here the missing value does show as "file not
  // found". It also confirms that the refused SetValue stored nothing.
  EXPECT_EQ(this->os().QueryValue(h, u"v", nullptr, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

// --- Registry values --------------------------------------------------------------------

TYPED_TEST(PlatformContract, ValuesKeepTheirTypeAndExactBytes) {
  // One value to store and read back. The size given to SetValue is exactly data.size(), whatever
  // the type.
  struct Case {
    std::u16string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Case> cases = {
      {u"Counted NUL", kRegSz, Utf16Bytes(u"C:\\Program Files\\App\\", true)},
      {u"No NUL", kRegSz, Utf16Bytes(u"Иван Петров", false)},  // 2 x length, as the engine writes
      {u"Empty text", kRegSz, {}},
      {u"", kRegSz, Utf16Bytes(u"default value", true)},
      {u"Число", kRegDword, {0x97, 0x9C, 0x00, 0x00}},
      {u"Binary", kRegBinary, {0x00, 0xFF, 0x10, 0x00, 0x7F}},
  };
  KeyHandle h = this->Create(u"Values");
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // Windows counts a REG_SZ terminator left out of the size when the code unit after
    // the data is NUL; a non-NUL unit there keeps the size as given.
    auto buffer = c.data;
    // These two bytes are not counted in the size passed below; they only fix what follows the
    // data. For "Empty text" they also keep buffer.data() a real pointer while the size is 0.
    buffer.insert(buffer.end(), {'!', 0});
    ASSERT_EQ(
        this->os().SetValue(h, c.name, c.type, buffer.data(), static_cast<std::uint32_t>(c.data.size())),
        kErrorSuccess);
  }
  // Reading starts only after all values are written, so a value that overwrote another would show
  // here. The value with the empty name has to stay apart from the named ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // 99 and the 0xAB filling are values that none of the cases store, so a call that reports
    // success without writing its outputs fails the comparisons.
    std::uint32_t type = 99;
    std::vector<std::uint8_t> buf(64, 0xAB);
    // Capacity on the way in, stored length on the way out. The longest case is "Counted NUL": 21
    // characters and the NUL make 44 bytes, which fits into 64.
    auto size = static_cast<std::uint32_t>(buf.size());
    ASSERT_EQ(this->os().QueryValue(h, c.name, &type, buf.data(), &size), kErrorSuccess);
    EXPECT_EQ(type, c.type);
    // Has to be an ASSERT: the resize below trusts this size, and the comparison only makes sense
    // once the buffer is cut to the stored length.
    ASSERT_EQ(size, c.data.size());
    buf.resize(size);
    EXPECT_EQ(buf, c.data);
  }
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

TYPED_TEST(PlatformContract, QueryValueSizeRules) {
  KeyHandle h = this->Create(u"Sizes");
  // 15 characters and the NUL make 16 code units of two bytes each.
  const auto data = Utf16Bytes(u"C:\\ProgramData\\", true);  // 32 bytes
  const auto n = static_cast<std::uint32_t>(data.size());
  ASSERT_EQ(this->os().SetValue(h, u"Folder", kRegSz, data.data(), n), kErrorSuccess);

  // No buffer: only the size, and the type when asked.
  std::uint32_t size = 0, type = 0;
  EXPECT_EQ(this->os().QueryValue(h, u"FOLDER", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, n);
  EXPECT_EQ(type, kRegSz);
  // Nothing asked at all: tells only that the value exists.
  EXPECT_EQ(this->os().QueryValue(h, u"folder", nullptr, nullptr, nullptr), kErrorSuccess);

  // A buffer one byte short: ERROR_MORE_DATA with the size needed.
  std::vector<std::uint8_t> buf(n - 1);
  size = n - 1;
  EXPECT_EQ(this->os().QueryValue(h, u"Folder", nullptr, buf.data(), &size), kErrorMoreData);
  EXPECT_EQ(size, n);
  // Exactly large enough.
  buf.assign(n, 0);
  // Size is both input and output, so it is set again before each call that passes a buffer.
  size = n;
  EXPECT_EQ(this->os().QueryValue(h, u"Folder", nullptr, buf.data(), &size), kErrorSuccess);
  EXPECT_EQ(buf, data);

  EXPECT_EQ(this->os().QueryValue(h, u"Missing", nullptr, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

TYPED_TEST(PlatformContract, SetValueReplacesAndDeleteValueRemoves) {
  KeyHandle h = this->Create(u"Replace");
  const auto text = Utf16Bytes(u"text", true);
  const std::vector<std::uint8_t> dword = {1, 0, 0, 0};
  // Ten bytes: four letters and the NUL, two bytes each.
  ASSERT_EQ(this->os().SetValue(h, u"V", kRegSz, text.data(), 10), kErrorSuccess);
  // Same name in other case, so this replaces the string instead of adding a second value. The
  // query below has to show the new type and a size of 4, with nothing kept from the ten bytes.
  ASSERT_EQ(this->os().SetValue(h, u"v", kRegDword, dword.data(), 4), kErrorSuccess);
  std::uint32_t type = 0, size = 0;
  ASSERT_EQ(this->os().QueryValue(h, u"V", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(this->os().DeleteValue(h, u"v"), kErrorSuccess);
  EXPECT_EQ(this->os().QueryValue(h, u"V", nullptr, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(this->os().DeleteValue(h, u"v"), kErrorFileNotFound);
  // No data but a size: the API refuses to read through a null pointer (ERROR_NOACCESS).
  EXPECT_EQ(this->os().SetValue(h, u"v", kRegDword, nullptr, 4), 998);
  // The refused call must not have created an empty value on its way to the error.
  EXPECT_EQ(this->os().QueryValue(h, u"v", nullptr, nullptr, nullptr), kErrorFileNotFound);
  EXPECT_EQ(this->os().CloseKey(h), kErrorSuccess);
}

// --- Files and folders ------------------------------------------------------------------

TYPED_TEST(PlatformContract, CreateFoldersMakesParentsAndAcceptsEitherSeparator) {
  auto& os = this->os();
  const auto deep = this->InFolder(u"One\\Two\\Три");
  EXPECT_FALSE(os.FolderExists(deep));
  // A trailing backslash does not ask for a further, nameless level. The existence checks below
  // try the same folder in other case and with forward slashes.
  EXPECT_TRUE(os.CreateFolders(deep + u"\\"));
  EXPECT_TRUE(os.FolderExists(this->InFolder(u"ONE\\two\\ТРИ")));
  EXPECT_TRUE(os.FolderExists(this->InFolder(u"one/two/три/")));
  EXPECT_TRUE(os.CreateFolders(deep));  // already there: still true
  EXPECT_TRUE(os.CreateFolders(this->InFolder(u"One/Two/Four")));
  EXPECT_TRUE(os.FolderExists(this->InFolder(u"One\\Two\\Four")));

  const auto attrs = os.GetAttributes(deep);
  ASSERT_NE(attrs, kInvalidFileAttributes);
  EXPECT_TRUE(attrs & kFileAttributeDirectory);
  EXPECT_EQ(os.GetAttributes(this->InFolder(u"Nothing")), kInvalidFileAttributes);
}

// A folder made with its own protection exists only when this call made it: whatever is
// at the name already (a folder someone prepared, a file) is refused, never taken over.
TYPED_TEST(PlatformContract, CreateProtectedFolderMakesOneNewLevelOnly) {
  auto& os = this->os();
  // A security descriptor in SDDL text. The P flag keeps entries from being inherited from the
  // parent folder, and each entry in brackets grants rights to one group or account.
  const std::u16string descriptor = u"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
  const auto fresh = this->InFolder(u"Защищённая");
  EXPECT_EQ(os.CreateProtectedFolder(fresh, descriptor), kErrorSuccess);
  EXPECT_TRUE(os.FolderExists(fresh));

  // Even a folder this very call made a moment ago is refused the second time, so success always
  // means "new". CreateFolders differs: it returns true for a folder that exists.
  EXPECT_EQ(os.CreateProtectedFolder(fresh, descriptor), kErrorAlreadyExists);
  this->WriteFile(this->InFolder(u"File"), Bytes("x"));
  EXPECT_EQ(os.CreateProtectedFolder(this->InFolder(u"FILE"), descriptor), kErrorAlreadyExists);
  // Only the last level is ever made. A missing parent is an error, and the check below confirms
  // that the parent was not created along the way.
  EXPECT_EQ(os.CreateProtectedFolder(this->InFolder(u"Missing\\Below"), descriptor), kErrorPathNotFound);
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"Missing")));
  // Text that is not a descriptor has to fail before anything is made. A folder left behind here
  // would exist without the protection that was asked for.
  EXPECT_EQ(os.CreateProtectedFolder(this->InFolder(u"Unreadable"), u"no descriptor"),
            kErrorInvalidParameter);
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"Unreadable")));
}

TYPED_TEST(PlatformContract, CreateFoldersFailsWhenAFileIsInTheWay) {
  auto& os = this->os();
  this->WriteFile(this->InFolder(u"Blocker"), Bytes("x"));
  EXPECT_FALSE(os.CreateFolders(this->InFolder(u"Blocker\\Below")));
  // True means that a folder is there afterwards, not just that the name exists, so a file of that
  // very name gives false.
  EXPECT_FALSE(os.CreateFolders(this->InFolder(u"Blocker")));
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"Blocker")));
  EXPECT_FALSE(os.CreateFolders(this->machine_.MissingDrive() + u"\\Apps"));
}

TYPED_TEST(PlatformContract, WrittenFilesReadBackAndAreReplacedWhole) {
  auto& os = this->os();
  const auto path = this->InFolder(u"Data.bin");
  std::vector<std::uint8_t> big(70000);
  // The cast keeps the low 8 bits, so the bytes wrap: i = 36 gives 252 and i = 37 gives 3.
  // Neighbouring bytes always differ, so a piece that is lost or shifted by one shows in the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  {
    auto writer = os.OpenFileForWriting(path);
    writer->Write(big.data(), 1000);  // in pieces, as a stream delivers it
    writer->Write(big.data() + 1000, big.size() - 1000);
    writer->Close();
  }
  EXPECT_EQ(this->machine_.ReadFile(path), big);
  const auto attrs = os.GetAttributes(path);
  ASSERT_NE(attrs, kInvalidFileAttributes);
  EXPECT_FALSE(attrs & kFileAttributeDirectory);
  EXPECT_FALSE(os.FolderExists(path));
  EXPECT_EQ(os.GetAttributes(path + u"\\"), kInvalidFileAttributes);  // a file is no folder

  // Five bytes over 70000. An implementation that only overwrote the start would leave the old
  // tail behind; the file has to be cut to what was written.
  this->WriteFile(this->InFolder(u"DATA.BIN"), Bytes("short"));  // same file, other case
  EXPECT_EQ(this->machine_.ReadFile(path), Bytes("short"));
  this->WriteFile(path, {});
  EXPECT_EQ(this->machine_.ReadFile(path), std::vector<std::uint8_t>{});

  // Room reserved for more than is written changes neither the bytes nor the size.
  {
    auto writer = os.OpenFileForWriting(this->InFolder(u"Reserved.bin"));
    // Reserves 8 MiB, of which only 100 bytes are used. The file has to end at 100, not at the
    // reserved length.
    writer->Reserve(8 << 20);
    writer->Write(big.data(), 100);
    writer->Close();
  }
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"Reserved.bin")),
            std::vector<std::uint8_t>(big.begin(), big.begin() + 100));

  // A writer dropped without Close still leaves its bytes.
  os.OpenFileForWriting(this->InFolder(u"Dropped.txt"))->Write(big.data(), 10);
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"Dropped.txt")),
            std::vector<std::uint8_t>(big.begin(), big.begin() + 10));
}

TYPED_TEST(PlatformContract, OpenFileForWritingFailsNamingThePath) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Sub")));
  this->WriteFile(this->InFolder(u"ReadOnly.txt"), Bytes("keep"));
  this->machine_.MakeReadOnly(this->InFolder(u"ReadOnly.txt"));
  this->WriteFile(this->InFolder(u"Busy.txt"), Bytes("busy"));
  this->machine_.HoldOpen(this->InFolder(u"Busy.txt"));

  // Four different causes: the parent folder is missing, the name is a folder, the file is
  // read-only, the file is held open.
  for (const std::u16string rel : {u"NoFolder\\file.txt", u"Sub", u"ReadOnly.txt", u"Busy.txt"}) {
    // The read-only attribute does not stop writing on every machine, so the machine is asked.
    // There the open would succeed, and OpenFailure would empty the file that is checked below.
    if (rel == u"ReadOnly.txt" && !this->machine_.ReadOnlyRefusesWriting()) continue;
    const auto path = this->InFolder(rel);
    SCOPED_TRACE(Utf16ToUtf8(path));
    const auto message = this->OpenFailure(path);
    // OpenFailure returns an empty string on success, so this check proves that the open was
    // refused. The next one wants the full path in the message, spelled as it was passed.
    EXPECT_NE(message, "");
    EXPECT_NE(message.find(Utf16ToUtf8(path)), std::string::npos) << message;
  }
  // Opening replaces contents, so a refused open must fail before it cuts the file. Both files
  // still have to hold their old bytes.
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"ReadOnly.txt")), Bytes("keep"));
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"Busy.txt")), Bytes("busy"));
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"NoFolder")));
}

TYPED_TEST(PlatformContract, RemoveFileOnlyRemovesAWritableFileNotInUse) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Dir")));
  for (const char16_t* name : {u"Plain.txt", u"ReadOnly.txt", u"Busy.txt"}) {
    this->WriteFile(this->InFolder(name), Bytes("x"));
  }
  this->machine_.MakeReadOnly(this->InFolder(u"ReadOnly.txt"));
  this->machine_.HoldOpen(this->InFolder(u"Busy.txt"));
  EXPECT_TRUE(os.GetAttributes(this->InFolder(u"ReadOnly.txt")) & kFileAttributeReadOnly);
  EXPECT_FALSE(os.GetAttributes(this->InFolder(u"Plain.txt")) & kFileAttributeReadOnly);

  EXPECT_TRUE(os.RemoveFile(this->InFolder(u"PLAIN.txt")));
  EXPECT_EQ(os.GetAttributes(this->InFolder(u"Plain.txt")), kInvalidFileAttributes);
  EXPECT_FALSE(os.RemoveFile(this->InFolder(u"Plain.txt")));  // gone already
  EXPECT_FALSE(os.RemoveFile(this->InFolder(u"ReadOnly.txt")));
  EXPECT_FALSE(os.RemoveFile(this->InFolder(u"Busy.txt")));
  // Dir is empty, so it is refused for being a folder and not for its contents. Folders go through
  // RemoveFolder.
  EXPECT_FALSE(os.RemoveFile(this->InFolder(u"Dir")));
  EXPECT_TRUE(os.FolderExists(this->InFolder(u"Dir")));
  // A false result has to mean that the file is still there, for the read-only one as for the one
  // in use.
  EXPECT_NE(os.GetAttributes(this->InFolder(u"ReadOnly.txt")), kInvalidFileAttributes);
  EXPECT_NE(os.GetAttributes(this->InFolder(u"Busy.txt")), kInvalidFileAttributes);
}

TYPED_TEST(PlatformContract, RemoveFolderOnlyRemovesAnEmptyFolder) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Outer\\Inner")));
  this->WriteFile(this->InFolder(u"Outer\\Inner\\f.txt"), Bytes("x"));

  EXPECT_FALSE(os.RemoveFolder(this->InFolder(u"Outer")));         // holds Inner
  EXPECT_FALSE(os.RemoveFolder(this->InFolder(u"Outer\\Inner")));  // holds a file
  EXPECT_FALSE(os.RemoveFolder(this->InFolder(u"Outer\\Inner\\f.txt")));
  EXPECT_FALSE(os.RemoveFolder(this->InFolder(u"Missing")));
  // From here on the removal goes from the inside out: the file, then Inner, then Outer, each one
  // empty by the time its turn comes.
  ASSERT_TRUE(os.RemoveFile(this->InFolder(u"Outer\\Inner\\f.txt")));
  EXPECT_TRUE(os.RemoveFolder(this->InFolder(u"outer\\inner\\")));  // trailing backslash
  EXPECT_TRUE(os.RemoveFolder(this->InFolder(u"Outer")));
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"Outer")));
}

TYPED_TEST(PlatformContract, RenameFileMovesOnlyAFileToAFreeName) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Dir")));
  for (const char16_t* name : {u"a.txt", u"ReadOnly.txt", u"Busy.txt", u"taken.txt"}) {
    this->WriteFile(this->InFolder(name), Bytes("contents"));
  }
  this->machine_.MakeReadOnly(this->InFolder(u"ReadOnly.txt"));
  this->machine_.HoldOpen(this->InFolder(u"Busy.txt"));

  // The source is named in other case and the target lies in another folder, so one call covers
  // both a rename and a move.
  EXPECT_EQ(os.RenameFile(this->InFolder(u"A.TXT"), this->InFolder(u"Dir\\~a.tmp")), kErrorSuccess);
  EXPECT_EQ(os.GetAttributes(this->InFolder(u"a.txt")), kInvalidFileAttributes);
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"Dir\\~a.tmp")), Bytes("contents"));
  // A read-only file may be renamed and stays read-only.
  EXPECT_EQ(os.RenameFile(this->InFolder(u"ReadOnly.txt"), this->InFolder(u"ro.tmp")), kErrorSuccess);
  EXPECT_TRUE(os.GetAttributes(this->InFolder(u"ro.tmp")) & kFileAttributeReadOnly);

  // Nothing at the name in an existing folder gives "file not found". A missing folder gives "path
  // not found" below, so a caller can tell the two apart.
  const long missing = os.RenameFile(this->InFolder(u"none.txt"), this->InFolder(u"x.tmp"));
  EXPECT_EQ(missing, kErrorFileNotFound);
  const long noFolder = os.RenameFile(this->InFolder(u"NoDir\\none.txt"), this->InFolder(u"x.tmp"));
  EXPECT_EQ(noFolder, kErrorPathNotFound);
  EXPECT_EQ(os.RenameFile(this->InFolder(u"Dir"), this->InFolder(u"Dir2")), kErrorAccessDenied);
  EXPECT_TRUE(os.FolderExists(this->InFolder(u"Dir")));
  // Both error codes are accepted, since either one says that the name is taken. What counts is
  // that nothing is replaced: the source still has to be at its old place.
  const long taken = os.RenameFile(this->InFolder(u"Dir\\~a.tmp"), this->InFolder(u"taken.txt"));
  EXPECT_TRUE(taken == kErrorAlreadyExists || taken == kErrorFileExists) << taken;
  EXPECT_EQ(this->machine_.ReadFile(this->InFolder(u"Dir\\~a.tmp")), Bytes("contents"));
  EXPECT_EQ(os.RenameFile(this->InFolder(u"Busy.txt"), this->InFolder(u"busy.tmp")), kErrorSharingViolation);
  EXPECT_NE(os.GetAttributes(this->InFolder(u"Busy.txt")), kInvalidFileAttributes);
}

// One look answers both what is there and, when nothing is, whether that is certain:
// the transaction puts nothing aside on "not found" and looks again on any other error.
TYPED_TEST(PlatformContract, ReadAttributesTellsNothingThereFromWhatIs) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Dir")));
  this->WriteFile(this->InFolder(u"Dir\\plain.txt"), Bytes("contents"));
  this->WriteFile(this->InFolder(u"Dir\\ReadOnly.txt"), Bytes("contents"));
  this->machine_.MakeReadOnly(this->InFolder(u"Dir\\ReadOnly.txt"));
  const struct {
    const char16_t* path;
    long error;
    std::uint32_t set, clear;  // attributes that must be set, and clear, on success
  } cases[] = {
      {u"Dir", kErrorSuccess, kFileAttributeDirectory, 0},
      {u"Dir\\", kErrorSuccess, kFileAttributeDirectory, 0},
      {u"DIR\\PLAIN.TXT", kErrorSuccess, 0, kFileAttributeDirectory | kFileAttributeReadOnly},
      {u"Dir\\ReadOnly.txt", kErrorSuccess, kFileAttributeReadOnly, kFileAttributeDirectory},
      {u"Dir\\none.txt", kErrorFileNotFound, 0, 0},
      {u"NoDir\\none.txt", kErrorPathNotFound, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    // Starts at 0, not at the invalid value, so the check after a failure proves that the call
    // itself wrote kInvalidFileAttributes.
    std::uint32_t attributes = 0;
    EXPECT_EQ(os.ReadAttributes(this->InFolder(c.path), attributes), c.error);
    if (c.error != kErrorSuccess) {
      EXPECT_EQ(attributes, kInvalidFileAttributes);
      continue;
    }
    // Both ways of asking have to agree on the whole attribute word; the masks below then test
    // only the bits that the row is about.
    EXPECT_EQ(attributes, os.GetAttributes(this->InFolder(c.path)));
    EXPECT_EQ(attributes & c.set, c.set);
    EXPECT_EQ(attributes & c.clear, 0u);
  }
}

TYPED_TEST(PlatformContract, ReadFileBytesReadsAWholeFileOrSaysWhyNot) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Dir")));
  this->WriteFile(this->InFolder(u"log.udf"), Bytes("contents"));
  this->WriteFile(this->InFolder(u"empty.udf"), {});
  this->WriteFile(this->InFolder(u"Busy.udf"), Bytes("held"));
  this->machine_.HoldOpen(this->InFolder(u"Busy.udf"));

  // Filled beforehand so that a call which appended to the vector, or left it alone, would show.
  std::vector<std::uint8_t> out = Bytes("stale");
  EXPECT_EQ(os.ReadFileBytes(this->InFolder(u"LOG.UDF"), 100, out), kErrorSuccess);
  EXPECT_EQ(out, Bytes("contents"));
  // "contents" has 8 bytes: a limit of 8 is enough, and the limit of 7 in the table below is
  // refused as too large. The limit is therefore inclusive.
  EXPECT_EQ(os.ReadFileBytes(this->InFolder(u"log.udf"), 8, out), kErrorSuccess);  // exactly the limit
  EXPECT_EQ(os.ReadFileBytes(this->InFolder(u"empty.udf"), 100, out), kErrorSuccess);
  EXPECT_TRUE(out.empty());
  // Held open by a reader that shares reading, as an uninstaller holds its log.
  EXPECT_EQ(os.ReadFileBytes(this->InFolder(u"Busy.udf"), 100, out), kErrorSuccess);
  EXPECT_EQ(out, Bytes("held"));

  const struct {
    const char16_t* name;
    std::uint64_t limit;
    long error;
  } refusals[] = {
      {u"log.udf", 7, kErrorFileTooLarge},
      {u"none.udf", 100, kErrorFileNotFound},
      {u"NoDir\\none.udf", 100, kErrorPathNotFound},
      {u"Dir", 100, kErrorAccessDenied},
  };
  for (const auto& refusal : refusals) {
    // Filled again for each refusal, because the output has to be emptied on failure too. A caller
    // that ignored the error must not find old bytes in it.
    out = Bytes("stale");
    EXPECT_EQ(os.ReadFileBytes(this->InFolder(refusal.name), refusal.limit, out), refusal.error)
        << Utf16ToUtf8(refusal.name);
    EXPECT_TRUE(out.empty()) << Utf16ToUtf8(refusal.name);
  }
}

TYPED_TEST(PlatformContract, QueryKeyCountsCountsSubkeysAndValues) {
  auto& os = this->os();
  const KeyHandle key = this->Create(u"Counted");
  // Both start at 9 so that the zeros expected of an empty key must have been written by the call.
  std::uint32_t subkeys = 9, values = 9;
  ASSERT_EQ(os.QueryKeyCounts(key, &subkeys, &values), kErrorSuccess);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  os.CloseKey(this->Create(u"Counted\\One"));
  // Makes Two and Deep. Three keys now lie below Counted, but Deep is below Two and must not be
  // counted.
  os.CloseKey(this->Create(u"Counted\\Two\\Deep"));
  const std::uint8_t four[4] = {1, 2, 3, 4};
  ASSERT_EQ(os.SetValue(key, u"", kRegDword, four, 4), kErrorSuccess);  // the default value counts
  // Each output may be left out on its own by passing null, as this call and the next one do.
  ASSERT_EQ(os.QueryKeyCounts(key, &subkeys, nullptr), kErrorSuccess);
  ASSERT_EQ(os.QueryKeyCounts(key, nullptr, &values), kErrorSuccess);
  EXPECT_EQ(subkeys, 2u);  // direct subkeys only
  EXPECT_EQ(values, 1u);
  os.CloseKey(key);
}

TYPED_TEST(PlatformContract, FreeSpaceOfAnExistingFolderAndNotOfAMissingDrive) {
  std::uint64_t free = 0;
  EXPECT_TRUE(this->os().FreeSpace(this->machine_.Folder(), free));
  EXPECT_GT(free, 0u);
  // The first two characters are the drive only because Folder() starts with a drive letter and a
  // colon. A bare drive has to work like a folder path.
  EXPECT_TRUE(this->os().FreeSpace(this->machine_.Folder().substr(0, 2), free));  // "C:", as the wizard asks
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(this->os().FreeSpace(this->machine_.MissingDrive(), free));
  EXPECT_FALSE(this->os().FreeSpace(this->machine_.MissingDrive() + u"\\", free));
}

// A product may lie deeper than MAX_PATH (260 characters): below such a folder every file
// call works as it does anywhere else, with either separator.
TYPED_TEST(PlatformContract, EveryFileCallWorksBelowAFolderDeeperThanMaxPath) {
  auto& os = this->os();
  std::u16string deep = this->machine_.Folder();
  // Adds five levels of 61 characters each, backslash included, 305 in all. With the machine's
  // folder in front, the path is well past 260.
  for (char16_t level = u'1'; level <= u'5'; ++level) deep += u"\\" + std::u16string(60, level);
  ASSERT_GT(deep.size(), 310u);
  // The file name alone has 204 characters, within the 255 that Windows file systems allow for one
  // name. Only the length of the whole path is being tested.
  const auto file = deep + u"\\" + std::u16string(200, u'f') + u".txt";
  const auto aside = deep + u"\\~instkit1.tmp";

  EXPECT_TRUE(os.CreateFolders(deep + u"\\"));
  EXPECT_TRUE(os.FolderExists(deep));
  EXPECT_TRUE(os.GetAttributes(deep) & kFileAttributeDirectory);
  // The same path with forward slashes throughout. It is written in this form and read back in the
  // other, so both have to lead to one file.
  std::u16string slashed = file;
  for (auto& c : slashed) {
    if (c == u'\\') c = u'/';
  }
  this->WriteFile(slashed, Bytes("deep"));
  EXPECT_EQ(this->machine_.ReadFile(file), Bytes("deep"));
  EXPECT_EQ(os.GetAttributes(file) & kFileAttributeDirectory, 0u);
  std::uint64_t free = 0;
  EXPECT_TRUE(os.FreeSpace(deep + u"\\", free));

  EXPECT_EQ(os.RenameFile(file, aside), kErrorSuccess);
  EXPECT_EQ(os.GetAttributes(file), kInvalidFileAttributes);
  EXPECT_EQ(this->machine_.ReadFile(aside), Bytes("deep"));
  EXPECT_FALSE(os.RemoveFolder(deep));  // not empty
  EXPECT_TRUE(os.RemoveFile(aside));
  EXPECT_EQ(os.GetAttributes(aside), kInvalidFileAttributes);
  // ".." levels mean what they mean without the extended form: the parent.
  EXPECT_TRUE(os.FolderExists(deep + u"\\..\\" + std::u16string(60, u'5')));
  // Removes the five levels from the deepest up, as only an empty folder can be removed. Each
  // resize cuts off the last name with its backslash, and the loop stops when the length is that
  // of the machine's own folder.
  for (std::u16string level = deep; level.size() > this->machine_.Folder().size();
       level.resize(level.rfind(u'\\'))) {
    EXPECT_TRUE(os.RemoveFolder(level + u"\\")) << level.size();
  }
  EXPECT_FALSE(os.FolderExists(this->machine_.Folder() + u"\\" + std::u16string(60, u'1')));
}

// --- Shell links, known folders, date ---------------------------------------------------

TYPED_TEST(PlatformContract, SavedShellLinkPointsAtItsTargetAndIsAFile) {
  auto& os = this->os();
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"App\\Bin")));
  ASSERT_TRUE(os.CreateFolders(this->InFolder(u"Menu")));
  const auto target = this->InFolder(u"App\\Bin\\tool.exe");
  this->WriteFile(target, Bytes("MZ"));

  struct Case {
    std::u16string target, workingDir, link;
  };
  // Deeper than MAX_PATH, the link and what it points at.
  const std::u16string deep = this->InFolder(std::u16string(120, u'x') + u"\\" + std::u16string(120, u'y'));
  ASSERT_TRUE(os.CreateFolders(deep));
  const auto deepTarget = deep + u"\\" + std::u16string(100, u't') + u".exe";
  this->WriteFile(deepTarget, Bytes("MZ"));
  // The three cases are a file as target, a folder as target, and a link that lies, like its
  // target, below the deep folder.
  const Case cases[] = {
      {target, this->InFolder(u"App\\Bin\\"), this->InFolder(u"Menu\\Инструмент.lnk")},
      {this->InFolder(u"App\\"), this->InFolder(u"App\\"), this->InFolder(u"Menu\\Folder.lnk")},
      {deepTarget, deep + u"\\", deep + u"\\" + std::u16string(100, u'l') + u".lnk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.link));
    ASSERT_TRUE(os.SaveShellLink(c.target, c.workingDir, c.link, {}));
    const auto attrs = os.GetAttributes(c.link);
    ASSERT_NE(attrs, kInvalidFileAttributes);
    EXPECT_FALSE(attrs & kFileAttributeDirectory);
    const auto link = this->machine_.ReadLink(c.link);
    ASSERT_TRUE(link.has_value());
    // The shell may spell a folder target without its trailing backslash.
    auto strip = [](std::u16string s) {
      if (s.size() > 3 && s.back() == u'\\') s.pop_back();
      return s;
    };
    // Both sides are stripped alike, so a difference in the trailing backslash alone passes. They
    // are compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(Utf16ToUtf8(strip(link->target)), Utf16ToUtf8(strip(c.target)));
    EXPECT_EQ(Utf16ToUtf8(strip(link->workingDir)), Utf16ToUtf8(strip(c.workingDir)));
    // Also shows that nothing keeps the link file open once it is saved and read, since RemoveFile
    // refuses a file in use.
    EXPECT_TRUE(os.RemoveFile(c.link));
    EXPECT_EQ(os.GetAttributes(c.link), kInvalidFileAttributes);
  }

  // Into a folder that does not exist: false, and no file and no folder appear.
  EXPECT_FALSE(
      os.SaveShellLink(target, this->InFolder(u"App\\Bin\\"), this->InFolder(u"NoMenu\\tool.lnk"), {}));
  EXPECT_FALSE(os.FolderExists(this->InFolder(u"NoMenu")));
}

TYPED_TEST(PlatformContract, KnownFoldersAreAbsoluteWithoutTrailingBackslash) {
  for (auto folder : {KnownFolder::CommonPrograms, KnownFolder::PublicDesktop, KnownFolder::ProgramFiles,
                      KnownFolder::ProgramFilesX86}) {
    const auto path = this->os().KnownFolderPath(folder);
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path[1], u':');
    EXPECT_EQ(path[2], u'\\');
    EXPECT_NE(path.back(), u'\\');
  }
}

TYPED_TEST(PlatformContract, TodayIsACalendarDate) {
  // A real clock gives another date on another day, so only ranges can be checked.
  const auto d = this->os().Today();
  EXPECT_GE(d.year, 2000);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
}

// The Restart Manager names the programs holding a session's files. Files nobody holds
// give an empty list, and closing and restarting nothing succeed. (Wine's rstrtmgr.dll
// lists nothing even while a program holds a file, so the names themselves are checked
// over the memory machine only: program/files_in_use_test.cpp.)
TYPED_TEST(PlatformContract, ARestartSessionFindsNoHolderOfFilesNobodyHolds) {
  const std::u16string a = this->InFolder(u"rm-a.txt");
  const std::u16string b = this->InFolder(u"rm-b.dll");
  this->WriteFile(a, Bytes("a"));
  this->WriteFile(b, Bytes("b"));
  std::unique_ptr<RestartSession> session;
  ASSERT_EQ(this->os().StartRestartSession(session), kErrorSuccess);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->RegisterFiles({a, b}), kErrorSuccess);
  // Starts with one entry so that the empty list afterwards proves that ListHolders replaces the
  // contents instead of adding to them.
  std::vector<FileHolder> holders{FileHolder{}};
  EXPECT_EQ(session->ListHolders(holders), kErrorSuccess);
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(session->CloseHolders(), kErrorSuccess);
  EXPECT_EQ(session->RestartClosed(), kErrorSuccess);
  // The first session has to end before the next one starts. Passing the pointer while it still
  // held a session would not test a start after an end.
  session.reset();  // ends the session
  // A second session after the first has ended starts as well.
  EXPECT_EQ(this->os().StartRestartSession(session), kErrorSuccess);
  EXPECT_NE(session, nullptr);
}

}  // namespace
}  // namespace instkit::platform::testing
