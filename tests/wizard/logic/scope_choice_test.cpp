/*
 * Checks how a package's scope, the setup switches and the process's rights become a plan to run,
 * ask or restart, and what a restart then does. Command lines are parsed by the real parser before
 * they reach PlanScope, and PlanForAnswer covers the step after a question. The restart tests
 * follow one chain: RestartArgumentsForAllUsers builds the parameters, RunElevated starts the copy
 * with them, and ExitCodeAfterRestart turns the outcome into this process's exit code. The tests
 * that need a system use a MemoryPlatform of their own, so no program is really started and no
 * state passes between them.
 */
#include "wizard/logic/scope_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "platform/memory/memory_platform.h"
#include "program/command_line.h"

namespace instkit::wizard {
namespace {

using engine::InstallScope;
using package::PackageScope;
using package::ScopeKind;
using package::ScopeSide;
using Step = ScopePlan::Step;

// A line that does not parse is reported with EXPECT, since ASSERT needs a function that returns
// void; the caller still gets switches and goes on.
SetupSwitches Switches(std::u16string_view line) {
  const ParsedCommandLine parsed = ParseCommandLine(line);
  EXPECT_TRUE(parsed.ok()) << Utf16ToUtf8(line);
  return parsed.switches;
}

// Rights decide between Run and Restart only for a package of kind Either: "/S /ALLUSERS" restarts
// without them and runs in place with them, while a Machine package gets Run even when not
// elevated. Ask needs an Either package, a window and no scope switch.
TEST(PlanScope, FollowsThePackageTheSwitchesAndTheRights) {
  const PackageScope machine{ScopeKind::Machine, ScopeSide::Machine, false};
  const PackageScope user{ScopeKind::User, ScopeSide::User, false};
  const PackageScope eitherUser{ScopeKind::Either, ScopeSide::User, false};
  const PackageScope eitherMachine{ScopeKind::Either, ScopeSide::Machine, false};
  const struct {
    const char* what;
    PackageScope package;
    std::u16string line;
    bool elevated;
    // With Ask the scope is the preselected answer; with Restart it is the one the new copy
    // installs for.
    ScopePlan plan;
  } cases[] = {
      {"machine package", machine, u"", false, {Step::Run, InstallScope::Machine}},
      {"machine package, /ALLUSERS", machine, u"/S /ALLUSERS", false, {Step::Run, InstallScope::Machine}},
      {"user package", user, u"", true, {Step::Run, InstallScope::User}},
      {"user package, /CURRENTUSER", user, u"/S /CURRENTUSER", false, {Step::Run, InstallScope::User}},
      {"either, window: asks, preselects the default", eitherUser, u"", false, {Step::Ask, InstallScope::User}},
      {"either, window, default machine", eitherMachine, u"", false, {Step::Ask, InstallScope::Machine}},
      {"either, window, switch: no question", eitherUser, u"/CURRENTUSER", false, {Step::Run, InstallScope::User}},
      {"either, silent: the default", eitherUser, u"/S", false, {Step::Run, InstallScope::User}},
      {"either, silent, default machine: restart", eitherMachine, u"/S", false, {Step::Restart, InstallScope::Machine}},
      {"either, silent, /ALLUSERS: restart", eitherUser, u"/S /ALLUSERS", false, {Step::Restart, InstallScope::Machine}},
      {"either, /ALLUSERS elevated: runs here", eitherUser, u"/S /ALLUSERS", true, {Step::Run, InstallScope::Machine}},
      {"either, window, /ALLUSERS: restart", eitherUser, u"/ALLUSERS", false, {Step::Restart, InstallScope::Machine}},
      // The copy never starts another, even where the rights were not given.
      {"the restarted copy", eitherUser, u"/ALLUSERS /RESTARTED", false, {Step::Run, InstallScope::Machine}},
      {"elevated, /CURRENTUSER", eitherMachine, u"/S /CURRENTUSER", true, {Step::Run, InstallScope::User}},
  };
  for (const auto& c : cases) {
    // Names the case in every failure below, including one raised inside Switches.
    SCOPED_TRACE(c.what);
    const Result<ScopePlan> plan = PlanScope(c.package, Switches(c.line), c.elevated);
    // A refused plan has no value to compare, so this ends the whole test, and later cases do not
    // run.
    ASSERT_TRUE(plan.ok()) << plan.problem().text;
    EXPECT_EQ(plan.value(), c.plan);
  }
}

// Rights do not lift the refusal: /CURRENTUSER is turned down for a machine package even when
// elevated. The message starts with the offending switch.
TEST(PlanScope, RefusesASwitchForTheScopeThePackageIsNotFor) {
  const Result<ScopePlan> toUser =
      PlanScope({ScopeKind::Machine, ScopeSide::Machine, false}, Switches(u"/S /CURRENTUSER"), true);
  ASSERT_FALSE(toUser.ok());
  EXPECT_EQ(toUser.problem().text, "/CURRENTUSER: this product is installed for all users only");
  const Result<ScopePlan> toMachine =
      PlanScope({ScopeKind::User, ScopeSide::User, false}, Switches(u"/ALLUSERS"), false);
  ASSERT_FALSE(toMachine.ok());
  EXPECT_EQ(toMachine.problem().text, "/ALLUSERS: this product is installed for the current user only");
}

// The switches are empty, so the answer and the rights alone decide the step.
TEST(PlanForAnswer, RestartsOnlyForAllUsersWithoutTheRights) {
  const SetupSwitches none = Switches(u"");
  EXPECT_EQ(PlanForAnswer(InstallScope::User, none, false), (ScopePlan{Step::Run, InstallScope::User}));
  EXPECT_EQ(PlanForAnswer(InstallScope::Machine, none, false), (ScopePlan{Step::Restart, InstallScope::Machine}));
  EXPECT_EQ(PlanForAnswer(InstallScope::Machine, none, true), (ScopePlan{Step::Run, InstallScope::Machine}));
}

// Each case is checked twice: the exact text, then a second parse, which shows that the quoting
// survives the trip to the copy.
TEST(RestartArgumentsForAllUsers, PassesEverySwitchOnAndTheChoiceOnce) {
  const struct {
    std::u16string line, expected;
  } cases[] = {
      {u"", u"/ALLUSERS /RESTARTED"},
      {u"/S", u"/S /ALLUSERS /RESTARTED"},
      // Values with blanks are quoted again, whole, wherever their quotes stood.
      {u"/S /DIR=\"C:\\Program Files\\Demo\" \"/NAME=Иван Петров\" /ORG= /LANG=ru /LOG=C:\\l\\x.log /closeapps",
       u"/S \"/DIR=C:\\Program Files\\Demo\" \"/NAME=Иван Петров\" /ORG= /LANG=ru /LOG=C:\\l\\x.log /closeapps "
       u"/ALLUSERS /RESTARTED"},
      // A folder that ends in a backslash keeps it; no quote follows it.
      {u"/DIR=\"D:\\My Apps\\\"", u"\"/DIR=D:\\My Apps\\\" /ALLUSERS /RESTARTED"},
      // The caller's own choice, in any case, gives way to the one passed on.
      {u"/currentuser /S", u"/S /ALLUSERS /RESTARTED"},
      {u"/allUsers /S", u"/S /ALLUSERS /RESTARTED"},
  };
  for (const auto& c : cases) {
    const std::u16string restart = RestartArgumentsForAllUsers(c.line);
    // Compared as UTF-8 so that a mismatch prints readable text, Cyrillic included.
    EXPECT_EQ(Utf16ToUtf8(restart), Utf16ToUtf8(c.expected));
    // The copy reads the same switches, and the choice.
    const ParsedCommandLine original = ParseCommandLine(c.line);
    const ParsedCommandLine copy = ParseCommandLine(restart);
    ASSERT_TRUE(copy.ok()) << copy.usable.problem().text;
    EXPECT_EQ(copy.switches.folder, original.switches.folder);
    EXPECT_EQ(copy.switches.userName, original.switches.userName);
    EXPECT_EQ(copy.switches.silent, original.switches.silent);
    // Compared with Machine, not with the original, which may hold the user scope or none.
    EXPECT_EQ(copy.switches.scope, InstallScope::Machine);
    EXPECT_TRUE(copy.switches.restarted);
  }
}

// Keeps the log in memory, in the order written, so that tests can compare whole lines.
struct Lines : LogSink {
  std::vector<std::string> lines;
  void Write(std::string_view text) override { lines.emplace_back(text); }
};

TEST(RunElevated, AsksForTheRightsAndHandsTheCopysExitCodeBack) {
  platform::MemoryPlatform os;
  // 3010 differs from the 1 and 2 that a failed start gives, so it can only have come from the
  // copy.
  os.SetProgramExitCode(3010);
  Lines log;
  const std::u16string parameters = RestartArgumentsForAllUsers(u"/S \"/DIR=C:\\Program Files\\Demo\"");
  const ElevatedRun run = RunElevated(os, u"C:\\Downloads\\setup.exe", parameters, &log);
  ASSERT_EQ(os.ProgramStarts().size(), 1u);
  const platform::MemoryPlatform::ProgramStart& start = os.ProgramStarts()[0];
  // "runas" is the shell verb that makes Windows ask for administrator rights.
  EXPECT_EQ(start.verb, u"runas");
  EXPECT_EQ(start.file, u"C:\\Downloads\\setup.exe");
  EXPECT_EQ(start.parameters, u"/S \"/DIR=C:\\Program Files\\Demo\" /ALLUSERS /RESTARTED");
  EXPECT_EQ(ExitCodeAfterRestart(run), 3010);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "restart with administrator rights: \"C:\\Downloads\\setup.exe\" /S "
                           "\"/DIR=C:\\Program Files\\Demo\" /ALLUSERS /RESTARTED",
                           "restarted copy ended with 3010"}));
}

// A refused prompt counts as the user's cancel and exits with 2; another start error exits with 1.
// The "error 2" in the second message is the system's error number, not the exit code.
TEST(RunElevated, ARefusalIsACancelAndAFailedStartAFailure) {
  const struct {
    long error;
    int exitCode;
    const char* lastLine;
  } cases[] = {
      {platform::kErrorCancelled, 2, "administrator rights refused"},
      {platform::kErrorFileNotFound, 1, "failed: cannot restart with administrator rights: error 2"},
  };
  for (const auto& c : cases) {
    platform::MemoryPlatform os;
    // If the failed start were overlooked, this 0 would come back as success and miss both
    // expected codes.
    os.SetProgramExitCode(0);
    os.FailCall(platform::Call::RunAndWait, 1, c.error);
    Lines log;
    const ElevatedRun run = RunElevated(os, u"C:\\setup.exe", u"/ALLUSERS /RESTARTED", &log);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(ExitCodeAfterRestart(run), c.exitCode);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], c.lastLine);
    // The failed attempt is recorded too, so a count of one shows that it was not retried.
    EXPECT_EQ(os.ProgramStarts().size(), 1u);
  }
}

TEST(SystemProfileLine, NamesSystemsOwnProfileForAUsersRunAsSystemAlone) {
  // SYSTEM's known folders lie in its own profile below the Windows folder.
  platform::MemoryPlatform os;
  os.SeedStandardMachine();
  // The expected line quotes this path with a backslash added at its end.
  os.SetKnownFolderPath(platform::KnownFolder::LocalAppData,
                        u"C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local");
  const std::optional<std::string> line = SystemProfileLine(os, InstallScope::User, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            "running as SYSTEM: this installation for the current user goes into SYSTEM's own profile "
            "(C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local\\), not into any person's; install "
            "for all users (/ALLUSERS) to reach every user");
  // Both conditions must hold: the machine scope gives no line even as SYSTEM, nor does the user
  // scope under another account.
  EXPECT_EQ(SystemProfileLine(os, InstallScope::Machine, true), std::nullopt);
  EXPECT_EQ(SystemProfileLine(os, InstallScope::User, false), std::nullopt);
}

}  // namespace
}  // namespace instkit::wizard
