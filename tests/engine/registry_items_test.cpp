// Format 2's registry items over the in-memory machine: values of every registry type,
// Path entries, file types and URL protocols installed with their bytes, taken back by a
// cancel after any item, by a fault at any platform call and by the undo of the saved
// log, each to the machine as it was; the Path edited by the user in between, and an
// extension or scheme another program holds before or after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/registry_items.h"
#include "engine/undo.h"
#include "fault_points.h"
#include "cancel_at.h"
#include "platform/memory/memory_platform.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::Call;
using platform::KeyHandle;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using platform::MemoryPlatform;
using platform::RegistryValue;

const std::u16string kFolder = u"C:\\Programs\\Product\\";
const std::u16string kLogFile = kFolder + u"Uninstall.udf";
const std::u16string kEnv = u"Environment";
const std::u16string kClasses = u"Software\\Classes\\";

std::vector<std::uint8_t> Utf16z(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// One item of each kind: a "bin" folder with the program in it, a key of typed values,
// bin added to the Path, a file type and a URL protocol it opens. 9 items: the folder,
// the file, the key, 5 values, the Path entry, the file type, the URL protocol.
PackageSpec Spec() {
  PackageSpec spec;
  spec.header.title = u"Reg Tool";
  spec.body.folders = {{u"bin", 2}};
  spec.body.files = {{u"tool.exe", 3, 0}};
  spec.contents = {Bytes(100, 7)};
  spec.body.keys = {{u"Software\\Reg Co\\Tool", 2, 1}};
  package::RegistryItems& items = spec.body.items;
  items.values = {
      {u"Home", 5, 1, u"{3}\\tool.exe;%TEMP%", {}, 0, {}},
      {u"Dirs", 5, 2, u"", {u"{2}", u"{{literal}"}, 0, {}},
      {u"Flags", 5, 3, u"", {}, 0xFFFFFFFE, {}},
      {u"Big", 5, 4, u"", {}, 0x1122334455667788ull, {}},
      {u"Blob", 5, 5, u"", {}, 0, {0x0a, 0x0b, 0x00}},
  };
  items.paths = {{3, 0}};
  items.fileTypes = {{u".acme", u"Acme.Document", u"Acme document", 0, 0, u"\"%1\""}};
  items.urlProtocols = {{u"acme", u"Acme link", 0, u"--open \"%1\""}};
  spec.body.logFolder = 2;
  return spec;
}
constexpr int kItems = 11;

const std::vector<std::uint8_t>& Package() {
  static const std::vector<std::uint8_t> built = BuildFormat2(Spec());
  return built;
}

InstallInput Input(InstallScope scope = InstallScope::User) {
  InstallInput input = MakeInput2(Package(), kFolder, 1);
  input.scope = scope;
  return input;
}

// A machine as Windows has it for these places: the classes roots, the folder the
// product goes into.
void PrepareMachine(MemoryPlatform& os) {
  os.SeedStandardMachine();
  os.AddKey(kHkeyCurrentUser, u"Software\\Classes");
  os.AddKey(kHkeyLocalMachine, u"Software\\Classes");
  os.AddFolder(u"C:\\Programs");
}

// And the user's Path and another value beside it.
void Prepare(MemoryPlatform& os) {
  PrepareMachine(os);
  os.AddValue(kHkeyCurrentUser, kEnv, u"Path", 2, Utf16z(u"%USERPROFILE%\\bin;C:\\Tools"));
  os.AddValue(kHkeyCurrentUser, kEnv, u"TEMP", 2, Utf16z(u"%USERPROFILE%\\Temp"));
}

std::u16string PathOf(const MemoryPlatform& os, KeyHandle root = kHkeyCurrentUser, const std::u16string& key = kEnv) {
  const auto value = os.GetValue(root, key, u"Path");
  if (!value) return u"(none)";
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
    text.push_back(static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8)));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

UndoReport Uninstall(MemoryPlatform& os) {
  const std::vector<std::uint8_t> log = *os.FileContents(kLogFile);
  return UndoInstall(os, ReadUninstallLog(log), kLogFile);
}

TEST(RegistryItems, InstallsEveryKindAndTheUndoTakesItBackWhole) {
  for (const InstallScope scope : {InstallScope::User, InstallScope::Machine}) {
    SCOPED_TRACE(scope == InstallScope::User ? "user" : "machine");
    MemoryPlatform os;
    Prepare(os);
    os.AddValue(kHkeyLocalMachine, EnvironmentKeyPath(InstallScope::Machine), u"Path", 1,
                Utf16z(u"C:\\Windows\\system32;C:\\Windows"));
    const std::string before = os.Snapshot();
    Recorder recorder;
    ASSERT_EQ(Install(os, Input(scope), recorder), InstallResult::Done) << recorder.failures.front();

    const std::u16string key = u"Software\\Reg Co\\Tool";
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, key, u"Home"),
              (RegistryValue{2, Utf16z(u"C:\\Programs\\Product\\bin\\tool.exe;%TEMP%")}));
    std::vector<std::uint8_t> multi = Utf16z(u"C:\\Programs\\Product");
    for (const std::uint8_t b : Utf16z(u"{literal}")) multi.push_back(b);
    multi.push_back(0);
    multi.push_back(0);
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, key, u"Dirs"), (RegistryValue{7, multi}));
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, key, u"Flags"), (RegistryValue{4, {0xFE, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, key, u"Big"),
              (RegistryValue{11, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}}));
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, key, u"Blob"), (RegistryValue{3, {0x0a, 0x0b, 0x00}}));

    const KeyHandle root = ScopeRoot(scope);
    const std::u16string env = EnvironmentKeyPath(scope);
    const std::u16string bin = u"C:\\Programs\\Product\\bin";
    if (scope == InstallScope::User) {
      EXPECT_EQ(PathOf(os), u"%USERPROFILE%\\bin;C:\\Tools;" + bin);
      EXPECT_EQ(os.GetValue(root, env, u"Path")->type, 2u);  // REG_EXPAND_SZ stays
    } else {
      EXPECT_EQ(PathOf(os, root, env), u"C:\\Windows\\system32;C:\\Windows;" + bin);
      EXPECT_EQ(os.GetValue(root, env, u"Path")->type, 1u);  // REG_SZ stays
    }
    const std::u16string tool = u"\"C:\\Programs\\Product\\bin\\tool.exe\"";
    EXPECT_EQ(os.GetValue(root, kClasses + u".acme", u""), (RegistryValue{1, Utf16z(u"Acme.Document")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u".acme\\OpenWithProgids", u"Acme.Document"), (RegistryValue{0, {}}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"Acme.Document", u""), (RegistryValue{1, Utf16z(u"Acme document")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"Acme.Document\\DefaultIcon", u""),
              (RegistryValue{1, Utf16z(tool + u",0")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"Acme.Document\\shell\\open\\command", u""),
              (RegistryValue{1, Utf16z(tool + u" \"%1\"")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"acme", u""), (RegistryValue{1, Utf16z(u"URL:Acme link")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"acme", u"URL Protocol"), (RegistryValue{1, Utf16z(u"")}));
    EXPECT_EQ(os.GetValue(root, kClasses + u"acme\\shell\\open\\command", u""),
              (RegistryValue{1, Utf16z(tool + u" --open \"%1\"")}));
    EXPECT_EQ(os.CallCount(Call::BroadcastEnvironmentChange), 1u);
    EXPECT_EQ(os.CallCount(Call::NotifyAssociationsChanged), 1u);
    EXPECT_EQ(recorder.items, kItems);

    const UndoReport report = Uninstall(os);
    EXPECT_TRUE(report.Finished());
    for (const UndoneItem& item : report.items) EXPECT_TRUE(item.outcome.Removed()) << KeptText(item.outcome);
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_EQ(os.CallCount(Call::BroadcastEnvironmentChange), 2u);
    EXPECT_EQ(os.CallCount(Call::NotifyAssociationsChanged), 2u);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
  }
}

TEST(RegistryItems, APathEntryIsAddedOnceAndOnlyItIsTakenOut) {
  const std::u16string bin = u"C:\\Programs\\Product\\bin";
  struct Case {
    const char* name;
    std::optional<std::u16string> path;  // before the installation; nullopt: no Path value
    std::u16string installed;            // the Path after it
    std::u16string edited;               // what the user makes of it then ("": left as it is)
    std::u16string removed;              // the Path after the undo
  };
  const Case cases[] = {
      // A Path left with nothing on it goes: an empty Path and none mean the same.
      {"no Path yet", std::nullopt, bin, u"", u""},
      {"empty", u"", bin, u"", u""},
      // The separator it ended with goes with the entry: the undo cannot tell it was there.
      {"ends with a separator", u"C:\\A;", u"C:\\A;" + bin, u"", u"C:\\A"},
      {"there already, in other case and with a backslash", u"c:\\programs\\PRODUCT\\bin\\;C:\\A",
       u"c:\\programs\\PRODUCT\\bin\\;C:\\A", u"", u"c:\\programs\\PRODUCT\\bin\\;C:\\A"},
      {"edited: an entry put first, one taken out", u"C:\\A;C:\\B", u"C:\\A;C:\\B;" + bin,
       u"D:\\New;C:\\A;" + bin, u"D:\\New;C:\\A"},
      {"edited: ours moved to the front", u"C:\\A", u"C:\\A;" + bin, bin + u";C:\\A", u"C:\\A"},
      {"edited: ours taken out by the user", u"C:\\A", u"C:\\A;" + bin, u"C:\\A;C:\\C", u"C:\\A;C:\\C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    PrepareMachine(os);
    if (c.path) os.AddValue(kHkeyCurrentUser, kEnv, u"Path", 2, Utf16z(*c.path));
    Recorder recorder;
    ASSERT_EQ(Install(os, Input(), recorder), InstallResult::Done);
    EXPECT_EQ(PathOf(os), c.installed);
    if (!c.edited.empty()) os.AddValue(kHkeyCurrentUser, kEnv, u"Path", 2, Utf16z(c.edited));
    Uninstall(os);
    if (c.removed.empty()) {
      EXPECT_FALSE(os.GetValue(kHkeyCurrentUser, kEnv, u"Path"));
    } else {
      EXPECT_EQ(PathOf(os), c.removed);
      ASSERT_TRUE(os.GetValue(kHkeyCurrentUser, kEnv, u"Path"));
      EXPECT_EQ(os.GetValue(kHkeyCurrentUser, kEnv, u"Path")->type, 2u);
    }
  }
}

TEST(RegistryItems, PrependPutsTheFolderFirst) {
  PackageSpec spec = Spec();
  spec.body.items.paths[0].prepend = 1;
  const std::vector<std::uint8_t> package = BuildFormat2(spec);
  MemoryPlatform os;
  Prepare(os);
  Recorder recorder;
  InstallInput input = MakeInput2(package, kFolder, 1);
  input.scope = InstallScope::User;
  ASSERT_EQ(Install(os, input, recorder), InstallResult::Done);
  EXPECT_EQ(PathOf(os), u"C:\\Programs\\Product\\bin;%USERPROFILE%\\bin;C:\\Tools");
}

// An extension another program holds keeps its default; the ProgID is offered through
// OpenWithProgids beside the other's. What the other writes after the installation stays.
TEST(RegistryItems, AnExtensionAnotherProgramHoldsIsNotTakenOver) {
  const std::u16string ext = kClasses + u".acme";
  struct Case {
    const char* name;
    bool ownedBefore;
    bool takenAfter;
  };
  for (const Case c : {Case{"owned before", true, false}, Case{"taken after", false, true},
                       Case{"owned before and after", true, true}}) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    Prepare(os);
    if (c.ownedBefore) {
      os.AddTextValue(kHkeyCurrentUser, ext, u"", u"Other.Doc");
      os.AddValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Other.Doc", 0, {});
    }
    const std::string before = os.Snapshot();
    Recorder recorder;
    ASSERT_EQ(Install(os, Input(), recorder), InstallResult::Done);
    EXPECT_EQ(os.GetValue(kHkeyCurrentUser, ext, u""),
              (RegistryValue{1, Utf16z(c.ownedBefore ? u"Other.Doc" : u"Acme.Document")}));
    EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Acme.Document").has_value());
    if (c.takenAfter) {
      os.AddTextValue(kHkeyCurrentUser, ext, u"", u"Later.Doc");
      os.AddValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Later.Doc", 0, {});
    }
    const std::string beforeUndo = os.Snapshot();
    Uninstall(os);
    EXPECT_FALSE(os.KeyExists(kHkeyCurrentUser, kClasses + u"Acme.Document"));
    EXPECT_FALSE(os.GetValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Acme.Document").has_value());
    if (c.takenAfter) {
      EXPECT_EQ(os.GetValue(kHkeyCurrentUser, ext, u""), (RegistryValue{1, Utf16z(u"Later.Doc")}));
      EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Later.Doc").has_value());
    } else {
      EXPECT_EQ(os.Snapshot(), before);
    }
  }
}

TEST(RegistryItems, AUrlProtocolTakenOverSinceStaysTheOthers) {
  MemoryPlatform os;
  Prepare(os);
  Recorder recorder;
  ASSERT_EQ(Install(os, Input(), recorder), InstallResult::Done);
  os.AddTextValue(kHkeyCurrentUser, kClasses + u"acme\\shell\\open\\command", u"", u"\"C:\\Other\\o.exe\" \"%1\"");
  const UndoReport report = Uninstall(os);
  bool seen = false;
  for (const UndoneItem& item : report.items) {
    if (item.item.kind != ItemKind::UrlProtocol) continue;
    seen = true;
    EXPECT_EQ(item.outcome.kept, Kept::HoldsForeign);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, kClasses + u"acme", u"URL Protocol"), (RegistryValue{1, Utf16z(u"")}));
}

// The same product installed over itself: its Path entry and the extension's default are
// still the product's, so the undo of the new log takes them back as the first would have.
TEST(RegistryItems, AnInstallationOverAnEarlierOneKeepsItsItemsTheProducts) {
  MemoryPlatform os;
  Prepare(os);
  const std::string before = os.Snapshot();
  Recorder first;
  ASSERT_EQ(Install(os, Input(), first), InstallResult::Done);
  InstalledProduct earlier;
  earlier.root = kHkeyCurrentUser;
  earlier.folder = kFolder;
  earlier.logFile = kLogFile;
  earlier.log = ReadUninstallLog(*os.FileContents(kLogFile));
  InstallInput input = Input();
  input.earlier = &earlier;
  Recorder second;
  ASSERT_EQ(Install(os, input, second), InstallResult::Done) << second.failures.front();
  EXPECT_EQ(PathOf(os), u"%USERPROFILE%\\bin;C:\\Tools;C:\\Programs\\Product\\bin");
  const UninstallLog log = ReadUninstallLog(*os.FileContents(kLogFile));
  ASSERT_EQ(log.pathEntries.size(), 1u);
  ASSERT_EQ(log.fileTypes.size(), 1u);
  EXPECT_EQ(log.fileTypes[0].setDefault, 1);
  Uninstall(os);
  EXPECT_EQ(os.Snapshot(), before);
}

TEST(RegistryItems, ACancelAfterAnyItemGivesTheMachineBack) {
  for (int after = 1; after <= kItems; ++after) {
    SCOPED_TRACE("cancel after item " + std::to_string(after));
    MemoryPlatform os;
    Prepare(os);
    const std::string before = os.Snapshot();
    Recorder recorder(after);
    EXPECT_EQ(Install(os, Input(), recorder), InstallResult::Canceled);
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
  }
}

// Each platform call of a run made to fail, the run cancelled after its last item or run
// to its end: a run that does not end Done leaves the machine as it was; the undo of one
// that does takes it back. Then each call of the undo made to fail: what the undo could
// not take back is reported, never anything beside.
TEST(RegistryItems, AFaultAtAnyCallGivesTheMachineBack) {
  for (const bool cancelAtEnd : {true, false}) {
    SCOPED_TRACE(cancelAtEnd ? "cancel after the last item" : "run to the end");
    MemoryPlatform reference;
    Prepare(reference);
    reference.EnableCallLog(true);
    CancelAt refObserver(reference, cancelAtEnd ? kItems : 0);
    Install(reference, Input(), refObserver);
    std::vector<std::pair<Call, std::uint32_t>> calls = FaultPoints(reference.CallLog());
    if (cancelAtEnd) calls.resize(refObserver.callsAtCancel);
    int failed = 0;
    for (std::size_t n = 0; n < calls.size(); ++n) {
      const auto [call, nth] = calls[n];
      SCOPED_TRACE("fault at call " + std::to_string(n + 1) + " (" + platform::CallName(call) + " #" +
                   std::to_string(nth) + ")");
      MemoryPlatform os;
      Prepare(os);
      const std::string before = os.Snapshot();
      os.FailCall(call, nth);
      CancelAt observer(os, cancelAtEnd ? kItems : 0);
      const InstallResult result = Install(os, Input(), observer);
      EXPECT_TRUE(observer.rollbackFailures.empty()) << observer.rollbackFailures.front();
      EXPECT_EQ(os.OpenKeyCount(), call == Call::CloseKey ? 1u : 0u);
      if (result == InstallResult::Done) {
        ASSERT_FALSE(cancelAtEnd);
        Uninstall(os);
      } else {
        failed += result == InstallResult::Failed ? 1 : 0;
      }
      EXPECT_EQ(os.Snapshot(), before);
    }
    EXPECT_GT(failed, 0);
  }
}

// Each call of the undo made to fail: an item it could not take back says so, and an
// undo run again afterwards takes the rest, which shows the first touched nothing else.
TEST(RegistryItems, AFaultDuringTheUndoLeavesOnlyWhatItReports) {
  MemoryPlatform reference;
  Prepare(reference);
  const std::string before = reference.Snapshot();
  Recorder recorder;
  ASSERT_EQ(Install(reference, Input(), recorder), InstallResult::Done);
  const std::vector<std::uint8_t> log = *reference.FileContents(kLogFile);
  reference.EnableCallLog(true);
  Uninstall(reference);
  const auto calls = FaultPoints(reference.CallLog());
  int kept = 0;
  for (std::size_t n = 0; n < calls.size(); ++n) {
    const auto [call, nth] = calls[n];
    SCOPED_TRACE("fault at call " + std::to_string(n + 1) + " (" + platform::CallName(call) + " #" +
                 std::to_string(nth) + ")");
    MemoryPlatform os;
    Prepare(os);
    Recorder again;
    ASSERT_EQ(Install(os, Input(), again), InstallResult::Done);
    os.FailCall(call, nth);
    const UndoReport first = UndoInstall(os, ReadUninstallLog(log), kLogFile);
    bool allGone = true;
    for (const UndoneItem& item : first.items) allGone = allGone && item.outcome.Removed();
    kept += allGone ? 0 : 1;
    EXPECT_EQ(os.OpenKeyCount(), call == Call::CloseKey ? 1u : 0u);
    if (allGone && !first.logFileStays) {
      EXPECT_EQ(os.Snapshot(), before);
      continue;
    }
    UndoInstall(os, ReadUninstallLog(log), kLogFile);
    EXPECT_EQ(os.Snapshot(), before);
  }
  EXPECT_GT(kept, 0);
}


namespace views {

const std::u16string kTool = u"Software\\Reg Co\\Tool";
const std::u16string kTool32 = u"Software\\Wow6432Node\\Reg Co\\Tool";

// Two keys in the 32-bit view (Tool and Settings below it), with a text value and a
// dword; beside them a key in the 64-bit view.
PackageSpec ViewSpec() {
  PackageSpec spec;
  spec.header.title = u"View Tool";
  spec.body.folders = {{u"bin", 2}};
  spec.body.files = {{u"tool.exe", 3, 0}};
  spec.contents = {Bytes(10, 3)};
  spec.body.keys = {{kTool, 3, 1, 1}, {u"Settings", 5, 1, 1}, {u"Software\\Reg Co\\Other", 3, 1, 0}};
  spec.body.values = {{u"Name", 5, 6, u"thirty-two", 0, {}}};
  spec.body.items.values = {{u"Flags", 6, 3, u"", {}, 7, {}}};
  spec.body.logFolder = 2;
  return spec;
}
constexpr int kViewItems = 7;  // the folder, the file, three keys, two values

// What the machine's 64-bit view holds at Tool's path, which no step may touch.
void SeedTheOtherView(MemoryPlatform& os) {
  os.AddTextValue(kHkeyLocalMachine, kTool, u"Name", u"sixty-four");
  os.AddDwordValue(kHkeyLocalMachine, kTool + u"\\Settings", u"Flags", 64);
}

TEST(RegistryItems, KeysInThe32BitViewAreWrittenLoggedAndUndoneThere) {
  const std::vector<std::uint8_t> package = BuildFormat2(ViewSpec());
  MemoryPlatform os;
  PrepareMachine(os);
  SeedTheOtherView(os);
  const std::string before = os.Snapshot();
  Recorder recorder;
  InstallInput input = MakeInput2(package, kFolder, 1);
  input.scope = InstallScope::Machine;
  ASSERT_EQ(Install(os, input, recorder), InstallResult::Done) << recorder.failures.front();

  EXPECT_EQ(os.GetValue(kHkeyLocalMachine, kTool32, u"Name"), (RegistryValue{1, Utf16z(u"thirty-two")}));
  EXPECT_EQ(os.GetValue(kHkeyLocalMachine, kTool32 + u"\\Settings", u"Flags"), (RegistryValue{4, {7, 0, 0, 0}}));
  EXPECT_EQ(os.GetValue(kHkeyLocalMachine, kTool, u"Name"), (RegistryValue{1, Utf16z(u"sixty-four")}));
  EXPECT_EQ(os.GetValue(kHkeyLocalMachine, kTool + u"\\Settings", u"Flags"), (RegistryValue{4, {64, 0, 0, 0}}));
  EXPECT_TRUE(os.KeyExists(kHkeyLocalMachine, u"Software\\Reg Co\\Other"));
  EXPECT_FALSE(os.KeyExists(kHkeyLocalMachine, u"Software\\Wow6432Node\\Reg Co\\Other"));

  const UninstallLog log = ReadUninstallLog(*os.FileContents(kLogFile));
  ASSERT_EQ(log.keys.size(), 3u);
  EXPECT_EQ(log.keys[0].view32, 1);
  EXPECT_EQ(log.keys[1].view32, 1);
  EXPECT_EQ(log.keys[2].view32, 0);

  const UndoReport report = Uninstall(os);
  EXPECT_TRUE(report.Finished());
  for (const UndoneItem& item : report.items) EXPECT_TRUE(item.outcome.Removed()) << KeptText(item.outcome);
  EXPECT_EQ(os.Snapshot(), before);
  EXPECT_EQ(os.OpenKeyCount(), 0u);
}

// A value the run replaces in the 32-bit view is given back there by a cancel after any
// item; the 64-bit view's keys at the same paths stay as they were.
TEST(RegistryItems, ACancelGivesThe32BitViewBackAndLeavesThe64BitOne) {
  const std::vector<std::uint8_t> package = BuildFormat2(ViewSpec());
  for (int after = 1; after <= kViewItems; ++after) {
    SCOPED_TRACE("cancel after item " + std::to_string(after));
    MemoryPlatform os;
    PrepareMachine(os);
    SeedTheOtherView(os);
    os.AddDwordValue(kHkeyLocalMachine, kTool32 + u"\\Settings", u"Flags", 32);
    const std::string before = os.Snapshot();
    Recorder recorder(after);
    InstallInput input = MakeInput2(package, kFolder, 1);
    input.scope = InstallScope::Machine;
    EXPECT_EQ(Install(os, input, recorder), InstallResult::Canceled);
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
  }
}

}  // namespace views

namespace upgrades {

// The earlier version is Spec(); the new one drops some of its Path entry, file type and
// URL protocol, or keeps the file type's extension under a ProgID of another name.
struct Dropped {
  const char* name;
  bool path, fileType, protocol, renamedProgId;
};

std::vector<std::uint8_t> NewVersion(const Dropped& d) {
  PackageSpec spec = Spec();
  if (d.path) spec.body.items.paths.clear();
  if (d.fileType) spec.body.items.fileTypes.clear();
  if (d.protocol) spec.body.items.urlProtocols.clear();
  if (d.renamedProgId) {
    for (package::FileType& t : spec.body.items.fileTypes) t.progId += u".2";
  }
  return BuildFormat2(spec);
}

InstalledProduct EarlierOf(const MemoryPlatform& os) {
  InstalledProduct earlier;
  earlier.root = kHkeyCurrentUser;
  earlier.folder = kFolder;
  earlier.logFile = kLogFile;
  earlier.log = ReadUninstallLog(*os.FileContents(kLogFile));
  return earlier;
}

// The new version's run for the user; over the earlier installation when one is given.
InstallInput UpgradeInput(const std::vector<std::uint8_t>& package, const InstalledProduct* earlier) {
  InstallInput input = MakeInput2(package, kFolder, 1);
  input.scope = InstallScope::User;
  input.earlier = earlier;
  return input;
}

// The upgrade leaves the machine as a fresh installation of the new version does: what it
// dropped goes, what it keeps stays the product's.
TEST(RegistryItems, AnUpgradeRemovesTheItemsTheNewVersionDropsAndKeepsTheRest) {
  const Dropped cases[] = {{"the Path entry", true, false, false, false},
                           {"the file type", false, true, false, false},
                           {"the URL protocol", false, false, true, false},
                           {"all three", true, true, true, false},
                           {"the extension under a renamed ProgID", false, false, false, true}};
  for (const Dropped& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> package = NewVersion(c);
    MemoryPlatform fresh;
    Prepare(fresh);
    Recorder freshRun;
    ASSERT_EQ(Install(fresh, UpgradeInput(package, nullptr), freshRun), InstallResult::Done);

    MemoryPlatform os;
    Prepare(os);
    Recorder first;
    ASSERT_EQ(Install(os, Input(), first), InstallResult::Done);
    const InstalledProduct earlier = EarlierOf(os);
    const InstallInput input = UpgradeInput(package, &earlier);
    Recorder second;
    ASSERT_EQ(Install(os, input, second), InstallResult::Done) << second.failures.front();
    EXPECT_TRUE(second.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), fresh.Snapshot());
    EXPECT_EQ(os.CallCount(Call::BroadcastEnvironmentChange), c.path ? 2u : 1u);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
  }
}

// Only what is still the product's goes: an extension's default another program took
// since, and a scheme whose open command is another's now, stay.
TEST(RegistryItems, AnUpgradeLeavesWhatAnotherProgramTookOverSince) {
  const std::u16string ext = kClasses + u".acme";
  const std::u16string other = u"\"C:\\Other\\o.exe\" \"%1\"";
  const std::vector<std::uint8_t> package = NewVersion({"all", true, true, true, false});
  MemoryPlatform os;
  Prepare(os);
  Recorder first;
  ASSERT_EQ(Install(os, Input(), first), InstallResult::Done);
  os.AddTextValue(kHkeyCurrentUser, ext, u"", u"Later.Doc");
  os.AddTextValue(kHkeyCurrentUser, kClasses + u"acme\\shell\\open\\command", u"", other);
  os.AddValue(kHkeyCurrentUser, kEnv, u"Path", 2, Utf16z(u"C:\\A"));  // the user took ours out
  const InstalledProduct earlier = EarlierOf(os);
  const InstallInput input = UpgradeInput(package, &earlier);
  Recorder second;
  ASSERT_EQ(Install(os, input, second), InstallResult::Done) << second.failures.front();
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, ext, u""), (RegistryValue{1, Utf16z(u"Later.Doc")}));
  EXPECT_FALSE(os.GetValue(kHkeyCurrentUser, ext + u"\\OpenWithProgids", u"Acme.Document").has_value());
  EXPECT_FALSE(os.KeyExists(kHkeyCurrentUser, kClasses + u"Acme.Document"));
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, kClasses + u"acme\\shell\\open\\command", u""),
            (RegistryValue{1, Utf16z(other)}));
  EXPECT_EQ(os.GetValue(kHkeyCurrentUser, kClasses + u"acme", u"URL Protocol"), (RegistryValue{1, Utf16z(u"")}));
  EXPECT_EQ(PathOf(os), u"C:\\A");
}

// A cancel at any item of the upgrade, the removals of the earlier items included, gives
// the earlier installation back whole.
TEST(RegistryItems, ACancelDuringAnUpgradeGivesTheEarlierItemsBack) {
  const std::vector<std::uint8_t> package = NewVersion({"all", true, true, true, false});
  int total = 0;
  for (int after = 1; total == 0 || after <= total; ++after) {
    SCOPED_TRACE("cancel after item " + std::to_string(after));
    MemoryPlatform os;
    Prepare(os);
    Recorder first;
    ASSERT_EQ(Install(os, Input(), first), InstallResult::Done);
    const std::string installed = os.Snapshot();
    const InstalledProduct earlier = EarlierOf(os);
    const InstallInput input = UpgradeInput(package, &earlier);
    if (total == 0) {
      // A run to its end first counts the items at whose end a cancel is asked for.
      Recorder counting;
      MemoryPlatform probe;
      Prepare(probe);
      Recorder probeFirst;
      ASSERT_EQ(Install(probe, Input(), probeFirst), InstallResult::Done);
      const InstalledProduct probeEarlier = EarlierOf(probe);
      ASSERT_EQ(Install(probe, UpgradeInput(package, &probeEarlier), counting), InstallResult::Done);
      total = counting.items;
      ASSERT_GT(total, 3);
    }
    Recorder recorder(after);
    EXPECT_EQ(Install(os, input, recorder), InstallResult::Canceled);
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), installed);
    EXPECT_EQ(os.OpenKeyCount(), 0u);
  }
}

}  // namespace upgrades

}  // namespace
}  // namespace instkit::engine::testing
