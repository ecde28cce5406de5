// The uninstaller's private temporary folder: a name from random bytes alone, a protected
// descriptor for the running user, and a maker that never takes over a name where
// anything already is. Over the in-memory machine everywhere, and over the real Win32
// calls when built for Windows (run under Wine).

#include "uninstaller/logic/private_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/memory/memory_platform.h"

#ifdef INSTKIT_TEST_WIN32
#include <windows.h>

#include "base/wide.h"
#include "platform/win32/win32_platform.h"
#endif

namespace instkit::uninstaller {
namespace {

using platform::Call;
using platform::MemoryPlatform;
using Bytes = std::array<std::uint8_t, kPrivateFolderNameBytes>;

const std::u16string kSid = u"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::u16string kTemp = u"C:\\Windows\\SystemTemp\\";

Bytes Filled(std::uint8_t value) {
  Bytes bytes;
  bytes.fill(value);
  return bytes;
}

// A stand-in for the system's generator: hands out the given byte strings in turn, then
// fails. `served` counts what it gave.
struct FakeRandom {
  std::vector<Bytes> queue;
  std::size_t served = 0;

  RandomSource Source() {
    return [this](std::span<std::uint8_t> out) {
      if (served == queue.size() || out.size() != kPrivateFolderNameBytes) return false;
      std::copy(queue[served].begin(), queue[served].end(), out.begin());
      ++served;
      return true;
    };
  }
};

// Passes every call to another machine, recording the descriptors handed to
// CreateProtectedFolder and, for the paths listed in `reparse`, adding the reparse-point
// attribute to what GetAttributes reads (as a junction put in place of a folder reads).
class SeenPlatform : public platform::Platform {
 public:
  explicit SeenPlatform(platform::Platform& inner) : inner_(inner) {}

  std::vector<std::pair<std::u16string, std::u16string>> made;  // path, descriptor
  std::set<std::u16string> reparse;

  long CreateProtectedFolder(const std::u16string& path, const std::u16string& descriptor) override {
    made.emplace_back(path, descriptor);
    return inner_.CreateProtectedFolder(path, descriptor);
  }
  std::uint32_t GetAttributes(const std::u16string& path) override {
    const std::uint32_t attributes = inner_.GetAttributes(path);
    return reparse.contains(path) ? attributes | 0x400 : attributes;
  }
  long ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override {
    const long error = inner_.ReadAttributes(path, attributes);
    if (error == platform::kErrorSuccess && reparse.contains(path)) attributes |= 0x400;
    return error;
  }

  long OpenKey(platform::KeyHandle parent, const std::u16string& sub, std::uint32_t access,
               platform::KeyHandle& out) override {
    return inner_.OpenKey(parent, sub, access, out);
  }
  long CreateKey(platform::KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                 platform::KeyHandle& out) override {
    return inner_.CreateKey(parent, sub, access, out);
  }
  long QueryValue(platform::KeyHandle key, const std::u16string& name, std::uint32_t* type,
                  std::uint8_t* data, std::uint32_t* size) override {
    return inner_.QueryValue(key, name, type, data, size);
  }
  long SetValue(platform::KeyHandle key, const std::u16string& name, std::uint32_t type,
                const std::uint8_t* data, std::uint32_t size) override {
    return inner_.SetValue(key, name, type, data, size);
  }
  long DeleteValue(platform::KeyHandle key, const std::u16string& name) override {
    return inner_.DeleteValue(key, name);
  }
  long DeleteKey(platform::KeyHandle parent, const std::u16string& sub) override {
    return inner_.DeleteKey(parent, sub);
  }
  long CloseKey(platform::KeyHandle key) override { return inner_.CloseKey(key); }
  long QueryKeyCounts(platform::KeyHandle key, std::uint32_t* subkeys, std::uint32_t* values) override {
    return inner_.QueryKeyCounts(key, subkeys, values);
  }
  bool RemoveFile(const std::u16string& path) override { return inner_.RemoveFile(path); }
  bool RemoveFolder(const std::u16string& path) override { return inner_.RemoveFolder(path); }
  bool FolderExists(const std::u16string& path) override { return inner_.FolderExists(path); }
  bool CreateFolders(const std::u16string& path) override { return inner_.CreateFolders(path); }
  std::unique_ptr<platform::FileWriter> OpenFileForWriting(const std::u16string& path) override {
    return inner_.OpenFileForWriting(path);
  }
  long StartRestartSession(std::unique_ptr<platform::RestartSession>& out) override {
    return inner_.StartRestartSession(out);
  }
  long RunAndWait(const std::u16string& verb, const std::u16string& file, const std::u16string& parameters,
                  std::uint32_t& exitCode) override {
    return inner_.RunAndWait(verb, file, parameters, exitCode);
  }
  long RenameFile(const std::u16string& from, const std::u16string& to) override {
    return inner_.RenameFile(from, to);
  }
  bool DeleteAtReboot(const std::u16string& path) override { return inner_.DeleteAtReboot(path); }
  long ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes,
                     std::vector<std::uint8_t>& out) override {
    return inner_.ReadFileBytes(path, maxBytes, out);
  }
  bool FreeSpace(const std::u16string& dir, std::uint64_t& freeToCaller) override {
    return inner_.FreeSpace(dir, freeToCaller);
  }
  std::u16string KnownFolderPath(platform::KnownFolder folder) override {
    return inner_.KnownFolderPath(folder);
  }
  platform::LocalDate Today() override { return inner_.Today(); }
  bool BroadcastEnvironmentChange() override { return inner_.BroadcastEnvironmentChange(); }
  void NotifyAssociationsChanged() override { inner_.NotifyAssociationsChanged(); }
  bool SaveShellLink(const std::u16string& target, const std::u16string& workingDir,
                     const std::u16string& linkFile, const platform::LinkProperties& properties) override {
    return inner_.SaveShellLink(target, workingDir, linkFile, properties);
  }
  bool RunsElevated() override { return inner_.RunsElevated(); }
  long StartProgram(const std::u16string& file, const std::u16string& arguments,
                    const std::u16string& workingDir, platform::StartAs as) override {
    return inner_.StartProgram(file, arguments, workingDir, as);
  }

 private:
  platform::Platform& inner_;
};

TEST(PrivateFolderName, IsTheRandomBytesInHexAndNothingElse) {
  Bytes counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 0x11);
  EXPECT_EQ(PrivateFolderName(counting), u"instkit-uninstall-00112233445566778899aabbccddeeff");
  // The same bytes give the same name at any moment and in any process; any byte changed
  // gives another.
  EXPECT_EQ(PrivateFolderName(counting), PrivateFolderName(counting));
  for (std::size_t i = 0; i < counting.size(); ++i) {
    Bytes changed = counting;
    changed[i] ^= 0x01;
    EXPECT_NE(PrivateFolderName(changed), PrivateFolderName(counting)) << "byte " << i;
  }
}

TEST(PrivateFolderDescriptor, ProtectsTheFolderForTheUserAdministratorsAndSystemOnly) {
  const Result<std::u16string> descriptor = PrivateFolderDescriptor(kSid);
  ASSERT_TRUE(descriptor.ok()) << descriptor.problem().text;
  // "P": the parent's ACEs are not inherited; no ACE carries ID (inherited) either.
  EXPECT_EQ(*descriptor, u"D:P(A;OICI;FA;;;" + kSid + u")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  EXPECT_EQ(PrivateFolderDescriptor(u"S-1-5-18").value(),
            u"D:P(A;OICI;FA;;;S-1-5-18)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");

  // Texts that are no SID, some of which would add an ACE of their own.
  for (const std::u16string bad : {u"", u"S-1-", u"S-1-5-", u"S-1-5--18", u"s-1-5-18", u"BU", u"S-1-5-18 ",
                                   u"S-1-5-18)(A;OICI;FA;;;WD", u"S-1-5-18\n"}) {
    EXPECT_FALSE(PrivateFolderDescriptor(bad).ok()) << Utf16ToUtf8(bad);
  }
}

class MakePrivateFolderTest : public ::testing::Test {
 protected:
  MakePrivateFolderTest() { os.AddFolder(kTemp); }

  std::u16string PathOf(const Bytes& bytes) const { return kTemp + PrivateFolderName(bytes); }

  MemoryPlatform os;
  FakeRandom random;
};

TEST_F(MakePrivateFolderTest, MakesTheFolderWithTheProtectedDescriptor) {
  random.queue = {Filled(0xA5)};
  // The temporary root comes with its backslash from the system; one without is the same.
  for (const std::u16string& parent : {kTemp, kTemp.substr(0, kTemp.size() - 1)}) {
    random.served = 0;
    const Result<std::u16string> made = MakePrivateFolder(os, parent, kSid, random.Source());
    ASSERT_TRUE(made.ok()) << made.problem().text;
    EXPECT_EQ(*made, PathOf(Filled(0xA5)) + u"\\");
    EXPECT_EQ(os.FolderDescriptor(*made), PrivateFolderDescriptor(kSid).value());
    EXPECT_TRUE(os.RemoveFolder(*made));
  }
}

// Whatever is at the first name (a folder someone prepared, with a DLL in it, or a file;
// in any case of its letters) is left as it is, and the second name is used.
TEST_F(MakePrivateFolderTest, RefusesWhatIsAtTheNameAndTriesAnother) {
  const Bytes first = Filled(0x0C), second = Filled(0x77);
  struct Planted {
    const char* what;
    std::function<void(MemoryPlatform&, const std::u16string&)> plant;
  };
  const std::vector<Planted> cases = {
      {"folder",
       [](MemoryPlatform& m, const std::u16string& at) {
         m.AddFile(at + u"\\version.dll", {'M', 'Z'});
       }},
      {"file", [](MemoryPlatform& m, const std::u16string& at) { m.AddFile(at, {'x'}); }},
      {"folder in capitals",
       [](MemoryPlatform& m, const std::u16string& at) {
         std::u16string upper = at;
         for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
         m.AddFolder(upper);
       }},
      {"junction to a folder elsewhere",
       [](MemoryPlatform& m, const std::u16string& at) {
         m.AddFile(u"C:\\Elsewhere\\version.dll", {'M', 'Z'});
         m.AddFolderLink(at, u"C:\\Elsewhere");
       }},
      {"junction that leads nowhere yet",
       [](MemoryPlatform& m, const std::u16string& at) { m.AddFolderLink(at, u"C:\\Nowhere"); }},
  };
  for (const Planted& c : cases) {
    MemoryPlatform machine;
    machine.AddFolder(kTemp);
    c.plant(machine, PathOf(first));
    const std::string before = machine.Snapshot();
    FakeRandom names{{first, second}};

    const Result<std::u16string> made = MakePrivateFolder(machine, kTemp, kSid, names.Source());
    ASSERT_TRUE(made.ok()) << c.what << ": " << made.problem().text;
    EXPECT_EQ(*made, PathOf(second) + u"\\") << c.what;
    EXPECT_EQ(machine.FolderDescriptor(*made), PrivateFolderDescriptor(kSid).value()) << c.what;
    EXPECT_EQ(machine.FolderDescriptor(PathOf(first)), std::nullopt) << c.what;
    EXPECT_TRUE(machine.RemoveFolder(*made));
    EXPECT_EQ(machine.Snapshot(), before) << c.what;  // the planted thing untouched
  }
}

TEST_F(MakePrivateFolderTest, GivesUpWhenEveryNameIsTaken) {
  // Someone answers every name: here the generator repeats one that is taken.
  os.AddFolder(PathOf(Filled(1)));
  random.queue.assign(kPrivateFolderAttempts + 5, Filled(1));
  const Result<std::u16string> made = MakePrivateFolder(os, kTemp, kSid, random.Source());
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.problem().text.find("random names"), std::string::npos) << made.problem().text;
  EXPECT_EQ(os.CallCount(Call::CreateProtectedFolder), static_cast<std::uint64_t>(kPrivateFolderAttempts));
  EXPECT_EQ(os.FolderEntries(kTemp).size(), 1U);
}

// Without random bytes, without a SID, or when the system refuses the folder, nothing is
// made and the problem says which.
TEST_F(MakePrivateFolderTest, MakesNothingWithoutRandomBytesASidOrTheSystemsConsent) {
  struct Case {
    const char* what;
    std::vector<Bytes> names;
    std::u16string sid;
    std::function<void(MemoryPlatform&)> prepare;
    std::string problem;
    std::uint64_t creates;
  };
  const std::vector<Case> cases = {
      {"no random bytes", {}, kSid, [](MemoryPlatform&) {}, "no random bytes", 0},
      {"random bytes end after a taken name",
       {Filled(2)},
       kSid,
       [this](MemoryPlatform& m) { m.AddFolder(PathOf(Filled(2))); },
       "no random bytes",
       1},
      {"no SID", {Filled(3)}, u"", [](MemoryPlatform&) {}, "not a SID", 0},
      {"access denied",
       {Filled(4), Filled(5)},
       kSid,
       [](MemoryPlatform& m) { m.FailCall(Call::CreateProtectedFolder, 1, platform::kErrorAccessDenied); },
       "error 5",
       1},
      {"no temporary root",
       {Filled(6)},
       kSid,
       [](MemoryPlatform& m) { m.RemoveFolder(kTemp); },
       "error 3",
       1},
  };
  for (const Case& c : cases) {
    MemoryPlatform machine;
    machine.AddFolder(kTemp);
    c.prepare(machine);
    const std::string before = machine.Snapshot();
    FakeRandom names{c.names};
    const Result<std::u16string> made = MakePrivateFolder(machine, kTemp, c.sid, names.Source());
    ASSERT_FALSE(made.ok()) << c.what;
    EXPECT_NE(made.problem().text.find(c.problem), std::string::npos)
        << c.what << ": " << made.problem().text;
    EXPECT_EQ(machine.CallCount(Call::CreateProtectedFolder), c.creates) << c.what;
    EXPECT_EQ(machine.Snapshot(), before) << c.what;
  }
}

// A folder that reads as a link once made (someone swapped a junction in) is not used,
// and is not retried under another name: the swap needed the folder's own rights.
TEST_F(MakePrivateFolderTest, RefusesAFolderThatIsAReparsePointOnceMade) {
  SeenPlatform seen(os);
  seen.reparse.insert(PathOf(Filled(9)));
  random.queue = {Filled(9), Filled(10)};
  const Result<std::u16string> made = MakePrivateFolder(seen, kTemp, kSid, random.Source());
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.problem().text.find("not a plain folder"), std::string::npos) << made.problem().text;
  EXPECT_EQ(seen.made.size(), 1U);
  EXPECT_EQ(os.FolderEntries(PathOf(Filled(9))).size(), 0U);  // nothing written into it
}

#ifdef INSTKIT_TEST_WIN32
// The same over the real calls: a folder made beforehand at the first name is refused and
// the second made, each with the descriptor handed over. (Wine does not keep DACLs, so the
// descriptor is checked where it is handed to the system, not read back.)
TEST(MakePrivateFolderWin32, RefusesAFolderMadeBeforehandAndMakesTheNext) {
  wchar_t temp[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0U);
  const std::u16string root = ToU16(std::wstring(temp)) + u"instkit-private-folder-test\\";
  platform::win32::Win32Platform real;
  const Bytes first = Filled(0x3C), second = Filled(0xC3);
  const std::u16string planted = root + PrivateFolderName(first);
  auto clear = [&] {
    real.RemoveFolder(root + PrivateFolderName(second));
    real.RemoveFile(planted + u"\\version.dll");
    real.RemoveFolder(planted);
    real.RemoveFolder(root);
  };
  clear();  // what an interrupted run left
  ASSERT_TRUE(real.CreateFolders(root));
  ASSERT_TRUE(real.CreateFolders(planted));
  real.OpenFileForWriting(planted + u"\\version.dll")->Close();

  SeenPlatform seen(real);
  FakeRandom names{{first, second}};
  const Result<std::u16string> made = MakePrivateFolder(seen, root, kSid, names.Source());
  ASSERT_TRUE(made.ok()) << made.problem().text;
  EXPECT_EQ(*made, root + PrivateFolderName(second) + u"\\");
  EXPECT_TRUE(real.FolderExists(*made));
  const std::u16string descriptor = PrivateFolderDescriptor(kSid).value();
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {planted, descriptor}, {root + PrivateFolderName(second), descriptor}};
  EXPECT_EQ(seen.made, expected);
  EXPECT_EQ(real.GetAttributes(planted + u"\\version.dll") & platform::kFileAttributeDirectory, 0U);

  clear();
  EXPECT_FALSE(real.FolderExists(root));
}
#endif

}  // namespace
}  // namespace instkit::uninstaller
