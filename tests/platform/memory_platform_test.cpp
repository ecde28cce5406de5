// What only the in-memory machine has: fault injection, counting and logging, the
// snapshot, seeding, and the path rules that the contract cannot set up on a real
// machine (other drives, relative paths, names Windows refuses).

#include "platform/memory/memory_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "base/failure.h"

namespace instkit::platform {
namespace {

// Given to FailCall wherever a test checks which code comes back, so that a planted failure can be
// told from an ordinary one: Registry accepts no other error.
constexpr long kInjected = 1234;

// One call of each kind against a prepared machine. Returns whether it succeeded; a
// registry call must fail with the injected code, the others fail in their own way.
struct CallCase {
  // The kind that the tests arm through FailCall and count through CallCount.
  Call call;
  // Makes exactly one call of the kind above, since the fault test expects the count to rise by
  // one per run. Helper calls of other kinds around it are not bound by that.
  std::function<bool(MemoryPlatform&)> run;
  // Sets up what one run uses up, and is called again before each run. It must not call the row's
  // own kind: that would use up the planted fault or shift the count.
  std::function<void(MemoryPlatform&)> prepare = [](MemoryPlatform&) {};
};

// Turns an error code into the success flag the table works with. An error other than kInjected is
// recorded as a test failure but still returned as false, so the run goes on to its cleanup.
bool Registry(long result) {
  if (result == kErrorSuccess) return true;
  EXPECT_EQ(result, kInjected);
  return false;
}

// True means that f ran to its end, false that it threw Failure, so the result reads as success
// like those of the other rows. Any other exception type passes through and fails the test.
bool Throws(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure&) {
    return false;
  }
  return true;
}

// Builds one row per fallible call. The fault test runs a row four times on the same machine, so
// each run has to leave things so that the next can succeed or fail in the same way. The checks
// inside a run compare the effect with ok and therefore cover both outcomes: the effect is there
// on success and missing on failure.
std::vector<CallCase> AllCalls() {
  // Writes a value under K and returns the code of SetValue alone. K is there already, so
  // CreateKey merely opens it. The handle is closed before returning, because a later test expects
  // no key left open.
  auto dword = [](MemoryPlatform& os, const std::u16string& name) {
    std::uint8_t four[4] = {1, 2, 3, 4};
    KeyHandle h = 0;
    os.CreateKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h);
    long r = os.SetValue(h, name, kRegDword, four, 4);
    os.CloseKey(h);
    return r;
  };
  return {
      {Call::OpenKey,
       [](MemoryPlatform& os) {
         KeyHandle h = 0;
         bool ok = Registry(os.OpenKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h));
         // A refused open must leave the handle at 0, which is also what decides whether there is
         // something to close.
         EXPECT_EQ(ok, h != 0);
         if (h) os.CloseKey(h);
         return ok;
       }},
      {Call::CreateKey,
       [](MemoryPlatform& os) {
         KeyHandle h = 0;
         bool ok = Registry(os.CreateKey(kHkeyCurrentUser, u"K\\New", kKeyAllAccess, h));
         EXPECT_EQ(ok, h != 0);
         EXPECT_EQ(ok, os.KeyExists(kHkeyCurrentUser, u"K\\New"));
         if (h) os.CloseKey(h);
         // Without this the next run would find the key in place, and the check that a failed
         // create leaves no key would not hold. After a failed create there is nothing to delete
         // and the result is ignored.
         os.DeleteKey(kHkeyCurrentUser, u"K\\New");
         return ok;
       }},
      {Call::QueryValue,
       [](MemoryPlatform& os) {
         KeyHandle h = 0;
         os.OpenKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h);
         std::uint32_t size = 0;
         // Passes no type or data buffer and asks for the size alone, which is enough to see
         // whether the call succeeds.
         bool ok = Registry(os.QueryValue(h, u"v", nullptr, nullptr, &size));
         os.CloseKey(h);
         return ok;
       }},
      {Call::SetValue,
       [dword](MemoryPlatform& os) {
         // The helper is captured by copy, because the row is run after AllCalls has returned and
         // its locals are gone.
         bool ok = Registry(dword(os, u"w"));
         EXPECT_EQ(ok, os.GetValue(kHkeyCurrentUser, u"K", u"w").has_value());
         return ok;
       },
       [](MemoryPlatform& os) {  // the value is new for every run
         KeyHandle h = 0;
         os.OpenKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h);
         // Fails harmlessly on the first run, when there is no such value yet. On later runs it
         // removes what the last one wrote, so that a failed SetValue can be seen to write
         // nothing.
         os.DeleteValue(h, u"w");
         os.CloseKey(h);
       }},
      {Call::DeleteValue,
       [](MemoryPlatform& os) {
         KeyHandle h = 0;
         os.OpenKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h);
         bool ok = Registry(os.DeleteValue(h, u"gone"));
         os.CloseKey(h);
         EXPECT_EQ(ok, !os.GetValue(kHkeyCurrentUser, u"K", u"gone").has_value());
         return ok;
       },
       [](MemoryPlatform& os) { os.AddDwordValue(kHkeyCurrentUser, u"K", u"gone", 1); }},
      {Call::DeleteKey,
       [](MemoryPlatform& os) {
         bool ok = Registry(os.DeleteKey(kHkeyCurrentUser, u"K\\Leaf"));
         EXPECT_EQ(ok, !os.KeyExists(kHkeyCurrentUser, u"K\\Leaf"));
         return ok;
       },
       [](MemoryPlatform& os) { os.AddKey(kHkeyCurrentUser, u"K\\Leaf"); }},
      {Call::CloseKey,
       [](MemoryPlatform& os) {
         KeyHandle h = 0;
         os.OpenKey(kHkeyCurrentUser, u"K", kKeyAllAccess, h);
         return Registry(os.CloseKey(h));  // a failed close leaves the handle open
       }},
      {Call::GetAttributes,
       [](MemoryPlatform& os) { return os.GetAttributes(u"C:\\F\\a.txt") != kInvalidFileAttributes; }},
      {Call::ReadAttributes,
       [](MemoryPlatform& os) {
         std::uint32_t attributes = 0;
         const long error = os.ReadAttributes(u"C:\\F\\a.txt", attributes);
         // The variable starts at 0, which is not the invalid mark, so this also demands that a
         // failed call writes the mark instead of leaving the variable alone.
         EXPECT_EQ(error == kErrorSuccess, attributes != kInvalidFileAttributes);
         return error == kErrorSuccess;
       }},
      {Call::RemoveFile,
       [](MemoryPlatform& os) {
         bool ok = os.RemoveFile(u"C:\\F\\b.txt");
         EXPECT_EQ(ok, !os.FileExists(u"C:\\F\\b.txt"));
         return ok;
       },
       [](MemoryPlatform& os) { os.AddFile(u"C:\\F\\b.txt"); }},
      {Call::RemoveFolder,
       [](MemoryPlatform& os) {
         bool ok = os.RemoveFolder(u"C:\\F\\Empty");
         EXPECT_EQ(ok, !os.FolderExists(u"C:\\F\\Empty"));
         return ok;
       },
       [](MemoryPlatform& os) { os.AddFolder(u"C:\\F\\Empty"); }},
      {Call::FolderExists, [](MemoryPlatform& os) { return os.FolderExists(u"C:\\F"); }},
      {Call::CreateFolders,
       [](MemoryPlatform& os) {
         bool ok = os.CreateFolders(u"C:\\F\\New\\Deep");
         // New has an entry only if Deep was made inside it, so one check covers both levels. On
         // failure not even the outer folder may hold anything.
         EXPECT_EQ(ok, !os.FolderEntries(u"C:\\F\\New").empty());
         // The inner folder goes first, since Windows removes only empty folders and this machine
         // follows its rules.
         os.RemoveFolder(u"C:\\F\\New\\Deep");
         os.RemoveFolder(u"C:\\F\\New");
         return ok;
       }},
      {Call::CreateProtectedFolder,
       [](MemoryPlatform& os) {
         bool ok = Registry(os.CreateProtectedFolder(u"C:\\F\\Own", u"D:P(A;OICI;FA;;;SY)"));
         EXPECT_EQ(ok, os.FolderDescriptor(u"C:\\F\\Own") == u"D:P(A;OICI;FA;;;SY)");
         os.RemoveFolder(u"C:\\F\\Own");
         return ok;
       }},
      {Call::OpenFileForWriting,
       [](MemoryPlatform& os) {
         // Opening and closing sit in one step: if the open throws there is no writer to close,
         // and if it succeeds the file must be closed before RemoveFile below can take it.
         bool ok = Throws([&] { os.OpenFileForWriting(u"C:\\F\\w.txt")->Close(); });
         EXPECT_EQ(ok, os.FileExists(u"C:\\F\\w.txt"));
         os.RemoveFile(u"C:\\F\\w.txt");
         return ok;
       }},
      {Call::FileWrite,
       [](MemoryPlatform& os) {
         auto w = os.OpenFileForWriting(u"C:\\F\\w.txt");
         const std::uint8_t b[2] = {'h', 'i'};
         // The close stays outside the guarded step, so a failed write still ends with a closed
         // file, empty but present. The file is not removed: the next run opens it again and
         // expects 2 or 0 bytes, which holds because opening drops the old contents.
         bool ok = Throws([&] { w->Write(b, 2); });
         w->Close();
         EXPECT_EQ(os.FileContents(u"C:\\F\\w.txt")->size(), ok ? 2u : 0u);
         return ok;
       }},
      {Call::FileClose,
       [](MemoryPlatform& os) {
         auto w = os.OpenFileForWriting(u"C:\\F\\w.txt");
         // The failed close throws, and the writer is destroyed at the end of the run. That
         // destruction must not count as a second close, or the exact count in the fault test
         // would be off.
         bool ok = Throws([&] { w->Close(); });
         EXPECT_EQ(os.OpenWriterCount(), 0u) << "a failed close still closes";
         return ok;
       }},
      {Call::FreeSpace,
       [](MemoryPlatform& os) {
         std::uint64_t free = 0;
         return os.FreeSpace(u"C:", free);
       }},
      {Call::KnownFolderPath,
       [](MemoryPlatform& os) { return !os.KnownFolderPath(KnownFolder::PublicDesktop).empty(); }},
      {Call::SaveShellLink,
       [](MemoryPlatform& os) {
         bool ok = os.SaveShellLink(u"C:\\F\\a.txt", u"C:\\F\\", u"C:\\F\\a.lnk", {});
         EXPECT_EQ(ok, os.LinkAt(u"C:\\F\\a.lnk").has_value());
         // Clears the link for the next run, where a failed save must find no record at this path.
         os.RemoveFile(u"C:\\F\\a.lnk");
         return ok;
       }},
      {Call::QueryKeyCounts,
       [](MemoryPlatform& os) {
         // Both start at 9, so a success that left them unwritten would give 18 instead of 1.
         std::uint32_t subkeys = 9, values = 9;
         bool ok = Registry(os.QueryKeyCounts(kHkeyCurrentUser, &subkeys, &values));
         if (ok) {
           EXPECT_EQ(subkeys + values, 1u);  // the key K
         }
         return ok;
       }},
      {Call::RenameFile,
       [](MemoryPlatform& os) {
         bool ok = Registry(os.RenameFile(u"C:\\F\\r.txt", u"C:\\F\\s.txt"));
         EXPECT_EQ(ok, os.FileExists(u"C:\\F\\s.txt"));
         EXPECT_NE(ok, os.FileExists(u"C:\\F\\r.txt"));
         // Clears the target name, so that a failed rename in the next run can show that s.txt did
         // not appear. After a failure r.txt is still there and prepare simply writes it again.
         if (ok) os.RemoveFile(u"C:\\F\\s.txt");
         return ok;
       },
       [](MemoryPlatform& os) { os.AddFile(u"C:\\F\\r.txt", {'r'}); }},
      {Call::DeleteAtReboot,
       [](MemoryPlatform& os) {
         // The list keeps growing over the runs, so the check is relative to its length at the
         // start: one more entry on success, none on failure, and the file itself stays in both
         // cases.
         const std::size_t before = os.RebootDeletions().size();
         bool ok = os.DeleteAtReboot(u"C:\\F\\a.txt");
         EXPECT_EQ(os.RebootDeletions().size(), before + (ok ? 1 : 0));
         EXPECT_TRUE(os.FileExists(u"C:\\F\\a.txt"));
         return ok;
       }},
      {Call::ReadFileBytes,
       [](MemoryPlatform& os) {
         // The leftover 'x' shows that the buffer is replaced on success and emptied on failure,
         // never kept or appended to.
         std::vector<std::uint8_t> bytes{'x'};
         const long read = os.ReadFileBytes(u"C:\\F\\a.txt", 10, bytes);
         EXPECT_EQ(bytes, read == kErrorSuccess ? std::vector<std::uint8_t>{'a'} : std::vector<std::uint8_t>{});
         return Registry(read);
       }},
      {Call::StartRestartSession,
       [](MemoryPlatform& os) {
         std::unique_ptr<RestartSession> session;
         bool ok = Registry(os.StartRestartSession(session));
         EXPECT_EQ(ok, session != nullptr);
         return ok;
       }},
      {Call::RegisterFiles,
       [](MemoryPlatform& os) {
         // The holder exists in both outcomes. Whether the session lists it depends on the
         // registration alone, so an empty list is the proof that a failed one added no file.
         os.AddFileHolder(u"P", {u"C:\\F\\a.txt"});
         std::unique_ptr<RestartSession> session;
         os.StartRestartSession(session);
         bool ok = Registry(session->RegisterFiles({u"C:\\F\\a.txt"}));
         std::vector<FileHolder> holders;
         session->ListHolders(holders);
         EXPECT_NE(holders.empty(), ok) << "a failed registration adds no file";
         return ok;
       }},
      {Call::ListHolders,
       [](MemoryPlatform& os) {
         const auto pid = os.AddFileHolder(u"P", {u"C:\\F\\a.txt"});
         std::unique_ptr<RestartSession> session;
         os.StartRestartSession(session);
         session->RegisterFiles({u"C:\\F\\a.txt"});
         // Two dummy entries tell replacing from appending: success must leave one holder, not
         // three, and failure must leave none.
         std::vector<FileHolder> holders{FileHolder{}, FileHolder{}};
         bool ok = Registry(session->ListHolders(holders));
         EXPECT_EQ(holders.size(), ok ? 1u : 0u);
         session->CloseHolders();  // each run's holder ends stopped: the next sees its own alone
         EXPECT_FALSE(os.HolderRunning(pid));
         return ok;
       }},
      {Call::CloseHolders,
       [](MemoryPlatform& os) {
         // After a failed close this holder goes on running, and the next run adds another on the
         // same file. The check uses this run's own id, so the leftover does not disturb it.
         const auto pid = os.AddFileHolder(u"P", {u"C:\\F\\a.txt"});
         std::unique_ptr<RestartSession> session;
         os.StartRestartSession(session);
         session->RegisterFiles({u"C:\\F\\a.txt"});
         bool ok = Registry(session->CloseHolders());
         EXPECT_NE(ok, os.HolderRunning(pid)) << "a failed close closes nothing";
         return ok;
       }},
      {Call::RestartClosed,
       [](MemoryPlatform& os) {
         const auto pid = os.AddFileHolder(u"P", {u"C:\\F\\a.txt"}, {.restartable = true});
         std::unique_ptr<RestartSession> session;
         os.StartRestartSession(session);
         session->RegisterFiles({u"C:\\F\\a.txt"});
         // Something has to be closed first: a session that has closed nothing answers 776, which
         // Registry would report as a wrong code.
         session->CloseHolders();
         bool ok = Registry(session->RestartClosed());
         EXPECT_EQ(ok, os.HolderRunning(pid)) << "a failed restart starts nothing";
         return ok;
       }},
      {Call::RunAndWait,
       [](MemoryPlatform& os) {
         os.SetProgramExitCode(7);
         // 99 is neither 7 nor 0, so both outcomes have to write the exit code: 7 from the program
         // on success, 0 when the start is refused.
         std::uint32_t code = 99;
         bool ok = Registry(os.RunAndWait(u"runas", u"C:\\setup.exe", u"/S", code));
         EXPECT_EQ(code, ok ? 7u : 0u) << "a refused start has no exit code";
         return ok;
       }},
      {Call::BroadcastEnvironmentChange, [](MemoryPlatform& os) { return os.BroadcastEnvironmentChange(); }},
      {Call::RunsElevated,
       [](MemoryPlatform& os) {
         // The call has no error channel and a failure reads as "not elevated". The machine is
         // therefore made elevated first, so that false can come only from the fault.
         os.SetElevated(true);
         return os.RunsElevated();
       }},
      {Call::StartProgram,
       [](MemoryPlatform& os) {
         const std::size_t started = os.Started().size();
         bool ok = Registry(os.StartProgram(u"C:\\F\\a.txt", u"-x", u"C:\\F\\", StartAs::DesktopUser));
         EXPECT_EQ(os.Started().size(), started + (ok ? 1 : 0)) << "a failed start starts nothing";
         return ok;
       }},
  };
}

// Seeds what the rows take for granted: the key K with the value v, and one file of one byte.
// Adding the file also brings its parent C:\F into being, which the FolderExists row asks for and
// many others write into.
MemoryPlatform& Prepared(MemoryPlatform& os) {
  os.AddKey(kHkeyCurrentUser, u"K");
  os.AddDwordValue(kHkeyCurrentUser, u"K", u"v", 5);
  os.AddFile(u"C:\\F\\a.txt", {'a'});
  return os;
}

// Each row runs once without a fault and then three times with the second call armed, which shows
// that the fault hits once and does not linger.
TEST(MemoryPlatformFaults, TheNthCallOfEachKindFailsAndOnlyThatOne) {
  // The size check below ties the table to the number of call kinds: a new kind makes it fail
  // until a row is added here or the kind is left out on purpose.
  const auto calls = AllCalls();
  // Every kind but Today and NotifyAssociationsChanged, which tell no failure.
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCallKinds) - 2);
  for (const auto& c : calls) {
    SCOPED_TRACE(CallName(c.call));
    // A fresh machine for each row, so neither faults nor leftovers reach the next one.
    MemoryPlatform os;
    Prepared(os);
    auto run = [&] {
      c.prepare(os);
      return c.run(os);
    };
    // The unfaulted run comes first to show that the row itself is sound. As an ASSERT it ends the
    // whole test, so the remaining kinds are not tried once one row is broken.
    ASSERT_TRUE(run()) << "the call works without a fault";
    const auto before = os.CallCount(c.call);
    // The 2 counts from the moment of arming, not from the start of the machine. If before is 1,
    // the fault hits the third call overall and the count ends at 4: a failed call is counted like
    // any other.
    os.FailCall(c.call, 2, kInjected);
    EXPECT_TRUE(run());
    EXPECT_FALSE(run());
    EXPECT_TRUE(run());
    EXPECT_EQ(os.CallCount(c.call), before + 3);
  }
}

// Compares the whole machine before and after a failed call, which catches side effects that a
// row's own checks do not look for.
TEST(MemoryPlatformFaults, AFailedCallChangesNothing) {
  for (const auto& c : AllCalls()) {
    // The writer calls need a file opened first; their own effects are checked above.
    if (c.call == Call::FileWrite || c.call == Call::FileClose) continue;
    SCOPED_TRACE(CallName(c.call));
    MemoryPlatform os;
    Prepared(os);
    // Runs before the snapshot and before the fault is armed, so its changes belong to the
    // baseline and its calls cannot trigger the fault.
    c.prepare(os);
    const auto before = os.Snapshot();
    os.FailCall(c.call, 1, kInjected);
    // The row's cleanup runs too, so it must find nothing to undo. Rows that add a holder or set
    // an exit code pass because the snapshot does not show these.
    EXPECT_FALSE(c.run(os));
    EXPECT_EQ(os.Snapshot(), before);
    // A failed CloseKey is the one case that leaves its handle open. In the other rows the run has
    // to have closed what it opened.
    EXPECT_EQ(os.OpenKeyCount(), c.call == Call::CloseKey ? 1u : 0u);
    EXPECT_EQ(os.OpenWriterCount(), 0u);
  }
}

TEST(MemoryPlatformFaults, EveryCallFailsUntilCleared) {
  MemoryPlatform os;
  os.FailEveryCall(Call::CreateFolders);
  // Armed but not reached before the faults are cleared. The loop below makes three removals so
  // that a surviving fault would hit the last of them.
  os.FailCall(Call::RemoveFile, 3);
  EXPECT_FALSE(os.CreateFolders(u"C:\\A"));
  EXPECT_FALSE(os.CreateFolders(u"C:\\B"));
  // ClearFaults must lift this state as well: SaveShellLink further down would throw if the object
  // were still unavailable.
  os.SetShellLinkUnavailable(true);
  os.ClearFaults();
  EXPECT_TRUE(os.CreateFolders(u"C:\\A"));
  for (int i = 0; i < 3; ++i) {
    // Added anew in each pass, since the removal takes it away.
    os.AddFile(u"C:\\A\\f");
    EXPECT_TRUE(os.RemoveFile(u"C:\\A\\f")) << "the third call's fault was cleared too";
  }
  EXPECT_TRUE(os.SaveShellLink(u"C:\\t", u"C:\\", u"C:\\A\\t.lnk", {}));

  KeyHandle h = 0;
  // 5 is the Windows code for access denied, and the calls hand it back unchanged.
  os.FailEveryCall(Call::CreateKey, 5);
  EXPECT_EQ(os.CreateKey(kHkeyLocalMachine, u"Software\\X", kKeyAllAccess, h), kErrorAccessDenied);
  EXPECT_EQ(os.CreateKey(kHkeyLocalMachine, u"Software\\X", kKeyAllAccess, h), kErrorAccessDenied);
  // Looks at the parent rather than at X, to show that the refused create did not even make the
  // first part of the path.
  EXPECT_FALSE(os.KeyExists(kHkeyLocalMachine, u"Software"));

  // Both are mistakes in the test's setup, not faults of the machine: Today has no way to tell a
  // failure, and calls are numbered from 1.
  EXPECT_THROW(os.FailCall(Call::Today, 1), std::invalid_argument);
  EXPECT_THROW(os.FailCall(Call::OpenKey, 0), std::invalid_argument);
}

// An unavailable link object is a different failure from an injected one. It throws Failure, while
// a faulted SaveShellLink just returns false.
TEST(MemoryPlatformFaults, UnavailableShellLinkObjectThrowsAndWritesNothing) {
  MemoryPlatform os;
  os.AddFolder(u"C:\\Menu");
  os.SetShellLinkUnavailable(true);
  EXPECT_THROW(os.SaveShellLink(u"C:\\app.exe", u"C:\\", u"C:\\Menu\\App.lnk", {}), Failure);
  EXPECT_FALSE(os.FileExists(u"C:\\Menu\\App.lnk"));
  os.SetShellLinkUnavailable(false);
  EXPECT_TRUE(os.SaveShellLink(u"C:\\app.exe", u"C:\\", u"C:\\Menu\\App.lnk", {}));
  // Lookup ignores case, while the list of links below keeps the path as it was spelled when
  // saved.
  EXPECT_EQ(os.LinkAt(u"c:\\menu\\app.LNK"), (ShellLinkRecord{u"C:\\app.exe", u"C:\\"}));
  EXPECT_EQ(os.Links().size(), 1u);
  EXPECT_EQ(os.Links().begin()->first, u"C:\\Menu\\App.lnk");
}

// --- Snapshot ---------------------------------------------------------------------------

TEST(MemoryPlatformSnapshot, ShowsTheWholeMachineInAFixedOrder) {
  // Things are added out of order on purpose. Names sort without regard to case, so a comes before
  // Z although Z has the lower character code, and the roots sort by name, not by handle value.
  MemoryPlatform os;
  os.AddFile(u"C:\\b\\x.txt", {'h', 'i'});
  os.AddFolder(u"C:\\A");
  // Stored as UTF-16 with its terminator, low byte first: "ab" becomes the six bytes 61 00 62 00
  // 00 00.
  os.AddTextValue(kHkeyCurrentUser, u"Software\\Z", u"Name", u"ab");
  // The empty name is the key's default value, which is printed as @ and ahead of the named one.
  // 40087 is 0x9C97, so its bytes read 97 9c 00 00.
  os.AddDwordValue(kHkeyCurrentUser, u"Software\\Z", u"", 40087);
  os.AddKey(kHkeyCurrentUser, u"Software\\a");
  os.SetReadOnly(u"C:\\b\\x.txt", true);
  EXPECT_EQ(os.Snapshot(),
            "[registry]\n"
            "HKEY_CLASSES_ROOT\n"
            "HKEY_CURRENT_CONFIG\n"
            "HKEY_CURRENT_USER\n"
            "HKEY_CURRENT_USER\\Software\n"
            "HKEY_CURRENT_USER\\Software\\a\n"
            "HKEY_CURRENT_USER\\Software\\Z\n"
            "  @ REG_DWORD [97 9c 00 00]\n"
            "  \"Name\" REG_SZ [61 00 62 00 00 00]\n"
            "HKEY_LOCAL_MACHINE\n"
            "HKEY_USERS\n"
            "[files]\n"
            "C:\\\n"
            "C:\\A\\\n"
            "C:\\b\\\n"
            "C:\\b\\x.txt 2 bytes fnv 0x8ba5f07b55ec3da read-only\n");
}

TEST(MemoryPlatformSnapshot, EqualMachinesGiveEqualTextsAndAnyChangeShows) {
  // Builds the same machine with the steps forwards or backwards. That works because each step
  // makes its own missing parents: backwards, the Child key exists before Vendor gets its value.
  // The steps refer to the local os and so have to run before it is returned.
  auto build = [](bool reversed) {
    auto os = std::make_unique<MemoryPlatform>();
    std::vector<std::function<void()>> steps = {
        [&] {
          os->AddFile(u"C:\\App\\one.bin", {1, 2, 3});
        },
        [&] { os->AddFolder(u"C:\\App\\Empty"); },
        [&] { os->AddTextValue(kHkeyLocalMachine, u"Software\\Vendor", u"Path", u"C:\\App\\"); },
        [&] { os->AddKey(kHkeyLocalMachine, u"Software\\Vendor\\Child"); },
    };
    if (reversed) std::reverse(steps.begin(), steps.end());
    for (auto& s : steps) s();
    return os;
  };
  auto a = build(false);
  auto b = build(true);
  EXPECT_EQ(a->Snapshot(), b->Snapshot());

  const auto base = a->Snapshot();
  const std::vector<std::function<void(MemoryPlatform&)>> changes = {
      [](MemoryPlatform& os) {
        // Three bytes as before with one of them different, so the size is the same and the hash
        // has to show the change.
        os.AddFile(u"C:\\App\\one.bin", {1, 2, 4});
      },
      [](MemoryPlatform& os) { os.SetReadOnly(u"C:\\App\\one.bin", true); },
      [](MemoryPlatform& os) { os.AddFolder(u"C:\\App\\Empty\\More"); },
      [](MemoryPlatform& os) { os.AddValue(kHkeyLocalMachine, u"Software\\Vendor", u"Path", kRegSz, {}); },
      [](MemoryPlatform& os) { os.AddKey(kHkeyUsers, u"X"); },
      [](MemoryPlatform& os) {
        os.SaveShellLink(u"C:\\App\\one.bin", u"C:\\App\\", u"C:\\App\\one.lnk", {});
      },
      [](MemoryPlatform& os) { os.AddDrive(u'D', 1); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Each change gets its own machine, so one that goes unnoticed cannot hide behind an earlier
    // one.
    auto c = build(false);
    changes[i](*c);
    EXPECT_NE(c->Snapshot(), base) << "change " << i;
  }

  // Creating things and removing them again restores the text.
  KeyHandle h = 0;
  ASSERT_EQ(a->CreateKey(kHkeyLocalMachine, u"Software\\Vendor\\Child\\Tmp", kKeyAllAccess, h),
            kErrorSuccess);
  a->CloseKey(h);
  a->CreateFolders(u"C:\\App\\Tmp\\Deeper");
  a->OpenFileForWriting(u"C:\\App\\Tmp\\Deeper\\f")->Close();
  // Makes sure that the additions showed at all; otherwise the equality at the end would prove
  // nothing.
  EXPECT_NE(a->Snapshot(), base);
  // Undone from the inside out: the file before its folder, the inner folder before the outer.
  // Ending at the same text also shows that past calls and used-up handles leave no trace in it.
  a->DeleteKey(kHkeyLocalMachine, u"Software\\Vendor\\Child\\Tmp");
  a->RemoveFile(u"C:\\App\\Tmp\\Deeper\\f");
  a->RemoveFolder(u"C:\\App\\Tmp\\Deeper");
  a->RemoveFolder(u"C:\\App\\Tmp");
  EXPECT_EQ(a->Snapshot(), base);
}

// --- Counting and logging ---------------------------------------------------------------

TEST(MemoryPlatformLog, RecordsEachCallWithItsArgumentsAndResult) {
  MemoryPlatform os;
  os.EnableCallLog(true);
  KeyHandle h = 0;
  // The first handle of a new machine is 0x100. The log puts the returned code after the arrow and
  // the handle written to h in brackets.
  os.CreateKey(kHkeyCurrentUser, u"Software\\Ключ", kKeyAllAccess, h);
  const std::uint8_t four[4] = {1, 0, 0, 0};
  os.SetValue(h, u"N", kRegDword, four, 4);
  os.CloseKey(h);
  // There is no such file, and the failed call is still logged and counted.
  os.RemoveFile(u"C:\\none.txt");
  EXPECT_EQ(os.CallLog(), (std::vector<std::string>{
                              "CreateKey(0x80000001, \"Software\\Ключ\", 0xf003f) -> 0 [key 0x100]",
                              "SetValue(0x100, \"N\", 4, 01 00 00 00, 4) -> 0",
                              "CloseKey(0x100) -> 0",
                              "RemoveFile(\"C:\\none.txt\") -> false",
                          }));
  EXPECT_EQ(os.CallCount(Call::CreateKey), 1u);
  // Creating a key is not counted as opening one as well.
  EXPECT_EQ(os.CallCount(Call::OpenKey), 0u);
  // Stops the log but keeps its four lines. Counting does not depend on it, so RemoveFile goes
  // from 1 to 2.
  os.EnableCallLog(false);
  os.RemoveFile(u"C:\\none.txt");
  EXPECT_EQ(os.CallLog().size(), 4u);
  EXPECT_EQ(os.CallCount(Call::RemoveFile), 2u);
}

TEST(MemoryPlatformLog, CountsOpenHandlesAndWriters) {
  MemoryPlatform os;
  KeyHandle a = 0, b = 0;
  os.CreateKey(kHkeyCurrentUser, u"A", kKeyAllAccess, a);
  os.OpenKey(kHkeyCurrentUser, u"A", kKeyAllAccess, b);
  EXPECT_EQ(os.OpenKeyCount(), 2u);
  os.CloseKey(a);
  // A root is not an opened handle, so closing it does not lower the count: 2 becomes 1 through
  // the close of a alone.
  os.CloseKey(kHkeyCurrentUser);
  EXPECT_EQ(os.OpenKeyCount(), 1u);
  EXPECT_EQ(b, a + 4) << "handles are never reused";

  auto w = os.OpenFileForWriting(u"C:\\f.txt");
  EXPECT_EQ(os.OpenWriterCount(), 1u);
  EXPECT_FALSE(os.RemoveFile(u"C:\\f.txt")) << "a file open for writing is in use";
  // The same file in other letter case, so the second writer is refused while the first is open.
  EXPECT_THROW(os.OpenFileForWriting(u"C:\\F.TXT"), Failure);
  // Destroying a writer without calling Close still releases the file, which is why the removal
  // now succeeds.
  w.reset();
  EXPECT_EQ(os.OpenWriterCount(), 0u);
  EXPECT_TRUE(os.RemoveFile(u"C:\\f.txt"));
}

// --- Registry rules the contract leaves open ---------------------------------------------

TEST(MemoryPlatformRegistry, RootsAreSeparateTreesAndOnlyTheFiveExist) {
  MemoryPlatform os;
  os.AddKey(kHkeyCurrentUser, u"Software\\X");
  EXPECT_FALSE(os.KeyExists(kHkeyLocalMachine, u"Software\\X"));
  EXPECT_FALSE(os.KeyExists(kHkeyClassesRoot, u"Software\\X"));
  KeyHandle h = 0;
  EXPECT_EQ(os.OpenKey(0x80000004, u"", kKeyAllAccess, h), kErrorInvalidHandle);  // HKEY_PERFORMANCE_DATA
  EXPECT_EQ(os.OpenKey(0x80000006, u"", kKeyAllAccess, h), kErrorInvalidHandle);
  EXPECT_EQ(os.SubkeyNames(kHkeyCurrentUser, u"Software"), std::vector<std::u16string>{u"X"});
}

TEST(MemoryPlatformRegistry, NamesFoldLatinAndCyrillicCase) {
  MemoryPlatform os;
  os.AddKey(kHkeyCurrentUser, u"Ёлка\\Café");
  EXPECT_TRUE(os.KeyExists(kHkeyCurrentUser, u"ёЛКА\\CAFÉ"));
  // Reaches the key made above through another spelling instead of making a second one. Stored
  // names keep the spelling they were first given, as the list of value names shows.
  os.AddTextValue(kHkeyCurrentUser, u"ЁЛКА", u"Ваше Имя", u"x");
  EXPECT_TRUE(os.GetValue(kHkeyCurrentUser, u"ёлка", u"ВАШЕ имя").has_value());
  EXPECT_EQ(os.ValueNames(kHkeyCurrentUser, u"Ёлка"), std::vector<std::u16string>{u"Ваше Имя"});
  EXPECT_FALSE(os.KeyExists(kHkeyCurrentUser, u"Елка"));  // Е and Ё are different letters
}

// --- File-system rules the contract leaves open ------------------------------------------

TEST(MemoryPlatformFiles, DrivesAndFreeSpace) {
  MemoryPlatform os;
  std::uint64_t free = 0;
  EXPECT_TRUE(os.FreeSpace(u"C:\\", free));
  // A new machine has drive C: alone, with 100 GiB free.
  EXPECT_EQ(free, 100ull << 30);
  EXPECT_FALSE(os.FreeSpace(u"D:", free));
  // Drive letters ignore case, so d here and D below mean the same drive.
  os.AddDrive(u'd', 1023);
  EXPECT_TRUE(os.FreeSpace(u"D:", free));
  EXPECT_EQ(free, 1023u);
  os.SetFreeSpace(u'D', 5ull << 40);  // over 2 TiB
  EXPECT_TRUE(os.FreeSpace(u"d:\\", free));
  EXPECT_EQ(free, 5ull << 40);
  // The path itself must exist; a known drive is not enough. An empty path and a network share
  // name no drive of this machine and are refused too.
  EXPECT_FALSE(os.FreeSpace(u"D:\\Missing", free));
  EXPECT_FALSE(os.FreeSpace(u"", free));
  EXPECT_FALSE(os.FreeSpace(u"\\\\server\\share", free));
  EXPECT_TRUE(os.CreateFolders(u"D:\\Programs"));
  EXPECT_EQ(os.GetAttributes(u"D:\\"), kFileAttributeDirectory);
  EXPECT_FALSE(os.RemoveFolder(u"D:\\Programs\\..\\"));  // the drive root
  EXPECT_TRUE(os.FolderExists(u"D:\\Programs"));
}

TEST(MemoryPlatformFiles, RelativeAndOddPathsFollowWindowsRules) {
  MemoryPlatform os;
  os.AddFolder(u"C:\\Work\\Here");
  // The base for relative paths, including C:Here, which has a drive but no leading backslash.
  os.SetCurrentFolder(u"C:\\Work");
  // An empty meant selects the checks that the path is refused; a filled one selects the check
  // that the folder is found.
  struct Case {
    std::u16string path;
    std::u16string meant;  // empty: nothing can be there
  };
  // In the fifth path .. at the root stays at the root, doubled separators count as one, forward
  // slashes work like backslashes and those at the end are dropped, which leaves C:\Work\Here.
  const Case cases[] = {
      {u"Here", u"C:\\Work\\Here"},
      {u"C:Here", u"C:\\Work\\Here"},
      {u"\\Work\\Here", u"C:\\Work\\Here"},
      {u".\\Here\\..\\Here\\.", u"C:\\Work\\Here"},
      {u"C:\\..\\..\\Work\\\\Here//", u"C:\\Work\\Here"},
      {u"C:\\Work\\He?re", u""},
      {u"C:\\Work\\a:b", u""},
      {u"C:\\Work\\<x>", u""},
      {u"1:\\Work", u""},
  };
  for (const auto& c : cases) {
    // Narrows each character to one byte, which is fine as long as the paths in the table stay
    // plain ASCII.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    if (c.meant.empty()) {
      EXPECT_FALSE(os.CreateFolders(c.path));
      EXPECT_EQ(os.GetAttributes(c.path), kInvalidFileAttributes);
      EXPECT_THROW(os.OpenFileForWriting(c.path + u"\\f"), Failure);
    } else {
      EXPECT_TRUE(os.FolderExists(c.path));
    }
  }
  os.OpenFileForWriting(u"rel.txt")->Close();
  EXPECT_TRUE(os.FileExists(u"C:\\Work\\rel.txt"));
  // Besides placing rel.txt in the current folder, this shows that the refused paths above left
  // nothing behind in C:\Work.
  EXPECT_EQ(os.FolderEntries(u"C:\\Work"), (std::vector<std::u16string>{u"Here", u"rel.txt"}));
}

TEST(MemoryPlatformFiles, ReadOnlyOrLockedFolderIsNotRemoved) {
  MemoryPlatform os;
  os.AddFolder(u"C:\\RO");
  os.AddFolder(u"C:\\Busy");
  os.SetReadOnly(u"C:\\RO", true);
  os.SetLocked(u"C:\\Busy", true);
  EXPECT_EQ(os.GetAttributes(u"C:\\RO"), kFileAttributeDirectory | kFileAttributeReadOnly);
  EXPECT_FALSE(os.RemoveFolder(u"C:\\RO"));
  EXPECT_FALSE(os.RemoveFolder(u"C:\\Busy"));
  os.SetLocked(u"C:\\Busy", false);
  EXPECT_TRUE(os.RemoveFolder(u"C:\\Busy"));
  // Busy was removed just above. Setting a flag on a path where nothing exists is a mistake in the
  // setup and throws.
  EXPECT_THROW(os.SetReadOnly(u"C:\\Busy", true), std::invalid_argument);
}

TEST(MemoryPlatformFiles, OverwritingALinkDropsIt) {
  MemoryPlatform os;
  os.AddFolder(u"C:\\M");
  ASSERT_TRUE(os.SaveShellLink(u"C:\\t.exe", u"C:\\", u"C:\\M\\t.lnk", {}));
  // Opening for writing empties the file. It stays as an ordinary file, but the link record that
  // belonged to it is gone.
  os.OpenFileForWriting(u"C:\\M\\t.lnk")->Close();
  EXPECT_TRUE(os.FileExists(u"C:\\M\\t.lnk"));
  EXPECT_FALSE(os.LinkAt(u"C:\\M\\t.lnk").has_value());
  EXPECT_FALSE(os.SaveShellLink(u"C:\\t.exe", u"C:\\", u"C:\\M", {}));  // a folder is there
}

// A junction or symbolic link: every call goes through it to its target, and only the
// calls that act on the link itself (attributes, removal, rename) stop at it.
TEST(MemoryPlatformFiles, LinksLeadToTheirTargetAndAreRemovedAlone) {
  MemoryPlatform os;
  os.AddFile(u"C:\\Target\\keep.txt", {1});
  os.AddFile(u"C:\\Target\\Sub\\deep.txt", {2});
  os.AddFile(u"C:\\App\\Data\\own.txt", {3});
  os.AddFolderLink(u"C:\\App\\Data", u"C:\\Target\\");  // the folder and its file go
  os.AddFileLink(u"C:\\App\\one.txt", u"C:\\Target\\keep.txt");

  EXPECT_EQ(os.GetAttributes(u"C:\\App\\Data"), kFileAttributeReparsePoint | kFileAttributeDirectory);
  EXPECT_EQ(os.GetAttributes(u"C:\\App\\one.txt"), kFileAttributeReparsePoint | kFileAttributeArchive);
  EXPECT_EQ(os.GetAttributes(u"C:\\App\\Data\\Sub\\"), kFileAttributeDirectory);  // the target's own
  // The real folder was replaced by the link, so its old file can no longer be reached, and the
  // target has no file of that name.
  EXPECT_EQ(os.GetAttributes(u"C:\\App\\Data\\own.txt"), kInvalidFileAttributes);
  EXPECT_TRUE(os.FolderExists(u"C:\\App\\Data\\"));
  EXPECT_EQ(os.FileContents(u"C:\\App\\Data\\Sub\\deep.txt"), std::vector<std::uint8_t>{2});
  EXPECT_EQ(os.FileContents(u"C:\\App\\one.txt"), std::vector<std::uint8_t>{1});

  // Writing, creating and removing through a link act on the target.
  os.OpenFileForWriting(u"C:\\App\\Data\\new.txt")->Close();
  EXPECT_TRUE(os.FileExists(u"C:\\Target\\new.txt"));
  EXPECT_TRUE(os.CreateFolders(u"C:\\App\\Data\\Made\\"));
  EXPECT_TRUE(os.FolderExists(u"C:\\Target\\Made\\"));
  EXPECT_TRUE(os.RemoveFile(u"C:\\App\\Data\\new.txt"));
  EXPECT_FALSE(os.FileExists(u"C:\\Target\\new.txt"));
  // The last part of the source is the link itself, so the link moves and not keep.txt. The target
  // path leads through the Data link, so it lands in C:\Target and is still a link there.
  EXPECT_EQ(os.RenameFile(u"C:\\App\\one.txt", u"C:\\App\\Data\\moved.txt"), kErrorSuccess);
  EXPECT_EQ(os.GetAttributes(u"C:\\Target\\moved.txt"), kFileAttributeReparsePoint | kFileAttributeArchive);
  // Moved back, because the removals below expect it at its old place.
  EXPECT_EQ(os.RenameFile(u"C:\\Target\\moved.txt", u"C:\\App\\one.txt"), kErrorSuccess);

  // Removing the link itself leaves the target whole, even a folder that holds files.
  EXPECT_FALSE(os.RemoveFile(u"C:\\App\\Data"));
  EXPECT_TRUE(os.RemoveFolder(u"C:\\App\\Data\\"));
  EXPECT_FALSE(os.RemoveFolder(u"C:\\App\\one.txt"));
  EXPECT_TRUE(os.RemoveFile(u"C:\\App\\one.txt"));
  EXPECT_EQ(os.GetAttributes(u"C:\\App\\Data"), kInvalidFileAttributes);
  EXPECT_EQ(os.FileContents(u"C:\\Target\\keep.txt"), std::vector<std::uint8_t>{1});
  EXPECT_TRUE(os.FileExists(u"C:\\Target\\Sub\\deep.txt"));
  EXPECT_TRUE(os.FolderExists(u"C:\\Target\\Made\\"));
  EXPECT_TRUE(os.FolderEntries(u"C:\\App").empty());
}

TEST(MemoryPlatformFiles, LinksThatLeadNowhereAndLinksInTheSnapshot) {
  MemoryPlatform os;
  // The target does not exist yet, so a link may be made to something missing. The next line
  // closes the circle.
  os.AddFolderLink(u"C:\\Loop\\A", u"C:\\Loop\\B");
  os.AddFolderLink(u"C:\\Loop\\B", u"C:\\Loop\\A");
  os.AddFolderLink(u"C:\\Gone", u"C:\\Nowhere");
  os.AddFileLink(u"C:\\f.txt", u"C:\\Nowhere\\f.txt");
  // Asking about a link itself does not follow it, so this works even in a loop. One level further
  // down the path never resolves and counts as missing.
  EXPECT_EQ(os.GetAttributes(u"C:\\Loop\\A"), kFileAttributeReparsePoint | kFileAttributeDirectory);
  EXPECT_EQ(os.GetAttributes(u"C:\\Loop\\A\\x"), kInvalidFileAttributes);
  EXPECT_FALSE(os.CreateFolders(u"C:\\Loop\\A\\x\\"));
  EXPECT_FALSE(os.CreateFolders(u"C:\\Gone\\x\\"));
  EXPECT_THROW(os.OpenFileForWriting(u"C:\\Gone\\x.txt"), Failure);
  // The file link's target lies in C:\Nowhere, which does not exist, and opening for writing does
  // not make missing folders.
  EXPECT_THROW(os.OpenFileForWriting(u"C:\\f.txt"), Failure);
  // A folder made with its own protection never comes into being through a link, even one
  // that leads nowhere yet.
  EXPECT_EQ(os.CreateProtectedFolder(u"C:\\Gone", u"D:P(A;OICI;FA;;;SY)"), kErrorAlreadyExists);
  // None of the refused calls above may have made the missing target on the way.
  EXPECT_FALSE(os.FolderExists(u"C:\\Nowhere"));
  const std::string snapshot = os.Snapshot();
  // A folder link is listed with a trailing backslash like a folder, a file link without one, each
  // followed by its target.
  EXPECT_NE(snapshot.find("C:\\Gone\\ -> C:\\Nowhere\n"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("C:\\f.txt -> C:\\Nowhere\\f.txt\n"), std::string::npos) << snapshot;
  EXPECT_TRUE(os.RemoveFolder(u"C:\\Gone"));
  EXPECT_THROW(os.AddFolderLink(u"C:\\bad|name", u"C:\\x"), std::invalid_argument);
}

// --- Seeding ----------------------------------------------------------------------------

TEST(MemoryPlatformSeeding, StandardMachineHasTheShellFolders) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const auto programs = os.KnownFolderPath(KnownFolder::CommonPrograms);
  EXPECT_TRUE(os.FolderExists(programs));
  EXPECT_TRUE(os.FolderExists(os.KnownFolderPath(KnownFolder::PublicDesktop)));
  auto value = os.GetValue(kHkeyLocalMachine, key, u"Common Programs");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, kRegSz);
  // Two bytes per character plus the terminator: a path of 10 characters takes 22 bytes.
  EXPECT_EQ(value->data.size(), 2 * (programs.size() + 1));
  EXPECT_TRUE(os.GetValue(kHkeyLocalMachine, key, u"Common Desktop").has_value());

  os.SetToday({2024, 2, 29});
  EXPECT_EQ(os.Today().day, 29);
  // An empty path stands for a known folder that cannot be found. It changes the answer only: the
  // folder made by the seeding is still on the disk, which is why AddFile below is refused.
  os.SetKnownFolderPath(KnownFolder::PublicDesktop, u"");
  EXPECT_EQ(os.KnownFolderPath(KnownFolder::PublicDesktop), u"");
  EXPECT_THROW(os.AddFile(u"C:\\Users\\Public\\Desktop", {}), std::invalid_argument);  // a folder is there
  EXPECT_THROW(os.AddKey(0x1234, u"X"), std::invalid_argument);
}

// The Restart Manager as the memory machine models it: holders lock their files while
// they run, a session sees only the holders of its own files, closing lets go of them
// (but a file another running holder holds), a restart holds them again.
TEST(MemoryPlatformHolders, HoldersLockTheirFilesUntilClosedAndAgainOnceRestarted) {
  MemoryPlatform os;
  os.AddFile(u"C:\\App\\app.exe");
  os.AddFile(u"C:\\App\\shared.dll");
  os.AddFile(u"C:\\Other\\other.exe");
  // shared.dll has two holders, this one and Stubborn, so closing one of them does not free it.
  const auto viewer = os.AddFileHolder(u"Viewer", {u"C:\\App\\app.exe", u"C:\\App\\shared.dll"},
                                       {.restartable = true});
  const auto stubborn = os.AddFileHolder(u"Stubborn", {u"C:\\App\\shared.dll"}, {.refusesToClose = true});
  const auto other = os.AddFileHolder(u"Other", {u"C:\\Other\\other.exe"});
  EXPECT_FALSE(os.RemoveFile(u"C:\\App\\app.exe")) << "held: in use";

  std::unique_ptr<RestartSession> session;
  ASSERT_EQ(os.StartRestartSession(session), kErrorSuccess);
  // Registered paths are folded and matched without regard to case. SUB does not have to exist,
  // since the .. after it cancels it out.
  ASSERT_EQ(session->RegisterFiles({u"c:\\app\\SUB\\..\\APP.EXE", u"C:\\App\\shared.dll"}), kErrorSuccess);
  std::vector<FileHolder> holders;
  ASSERT_EQ(session->ListHolders(holders), kErrorSuccess);
  // Listed in the order they were added, without Other, whose file is not registered. The last
  // member is true while the holder runs: it turns false for Viewer once that is closed.
  EXPECT_EQ(holders, (std::vector<FileHolder>{{viewer, u"Viewer", false, false, true, true},
                                              {stubborn, u"Stubborn", false, false, false, true}}));

  // One refusal makes the whole call report failure, yet the holders that do agree are closed all
  // the same.
  EXPECT_EQ(session->CloseHolders(), kErrorFailShutdown) << "Stubborn stays";
  EXPECT_FALSE(os.HolderRunning(viewer));
  EXPECT_TRUE(os.HolderRunning(stubborn));
  EXPECT_TRUE(os.HolderRunning(other)) << "not a holder of this session's files";
  // A closed holder stays in the session's list, marked as not running.
  ASSERT_EQ(session->ListHolders(holders), kErrorSuccess);
  EXPECT_EQ(holders, (std::vector<FileHolder>{{viewer, u"Viewer", false, false, true, false},
                                              {stubborn, u"Stubborn", false, false, false, true}}));
  EXPECT_FALSE(os.RemoveFile(u"C:\\App\\shared.dll")) << "Stubborn still holds it";
  os.AddFile(u"C:\\App\\app.exe", {'2'});  // replaced while the holder was away

  ASSERT_EQ(session->RestartClosed(), kErrorSuccess);
  EXPECT_TRUE(os.HolderRunning(viewer));
  EXPECT_EQ(os.HolderRestarts(viewer), 1);
  // It was never stopped, so there was nothing to start again.
  EXPECT_EQ(os.HolderRestarts(stubborn), 0);
  EXPECT_FALSE(os.RemoveFile(u"C:\\App\\app.exe")) << "held again";

  std::unique_ptr<RestartSession> fresh;
  ASSERT_EQ(os.StartRestartSession(fresh), kErrorSuccess);
  EXPECT_EQ(fresh->RestartClosed(), 776) << "nothing closed yet: out of sequence";
  os.SetRestartManagerUnavailable(true);
  // fresh still owns a live session at this point, and the failed start has to reset it to null
  // instead of leaving the old one in place.
  EXPECT_EQ(os.StartRestartSession(fresh), kErrorModNotFound);
  EXPECT_EQ(fresh, nullptr);
}

}  // namespace
}  // namespace instkit::platform
