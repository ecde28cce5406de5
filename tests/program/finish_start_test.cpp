// The program the last page offers, started over the in-memory machine: with the user's
// ordinary rights through the desktop's shell when the setup runs elevated, plainly when
// it does not, and never elevated when the desktop's shell cannot be reached.

#include "program/finish_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace instkit {
namespace {

using platform::MemoryPlatform;
using platform::StartAs;
using platform::StartedProgram;

// The text arrives as a view and is copied into an owned string, so a line can be compared after
// the buffer it came from is gone.
class Lines : public LogSink {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

const std::u16string kApp = u"C:\\Program Files\\Demo\\demo.exe";

TEST(StartFinishProgram, TheWayDependsOnTheSetupsRightsAndIsRecorded) {
  struct Case {
    const char* name;
    bool elevated;
    bool desktopShell;
    bool fileThere;
    bool started;
    std::vector<std::string> calls;
    std::string line;
  };
  // The part every case's call record shares: program, arguments with their inner quotes
  // unescaped, and the working folder with its trailing backslash. A case appends the rights asked
  // for and the result, 0 when the start succeeds.
  const std::string start =
      "StartProgram(\"C:\\Program Files\\Demo\\demo.exe\", \"--first-run \"a b\"\", "
      "\"C:\\Program Files\\Demo\\\", ";
  // The whole call list is compared, so the elevated case without a shell also proves there is no
  // second attempt with the caller's rights: after 1168 no further StartProgram follows.
  const Case cases[] = {
      {"elevated",
       true,
       true,
       true,
       true,
       {"RunsElevated() -> true", start + "as the desktop's user) -> 0"},
       "started \"C:\\Program Files\\Demo\\demo.exe\" through the desktop's shell"},
      {"the user's own rights",
       false,
       true,
       true,
       true,
       {"RunsElevated() -> false", start + "as the caller) -> 0"},
       "started \"C:\\Program Files\\Demo\\demo.exe\""},
      {"elevated without a desktop shell",
       true,
       false,
       true,
       false,
       {"RunsElevated() -> true", start + "as the desktop's user) -> 1168"},
       "not started \"C:\\Program Files\\Demo\\demo.exe\": no desktop shell to start it with the user's own "
       "rights"},
      {"the file is gone",
       false,
       true,
       false,
       false,
       {"RunsElevated() -> false", start + "as the caller) -> 2"},
       "not started \"C:\\Program Files\\Demo\\demo.exe\" (error 2, the file is missing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os;
    os.SetElevated(c.elevated);
    os.SetDesktopShell(c.desktopShell);
    ASSERT_TRUE(os.CreateFolders(u"C:\\Program Files\\Demo"));
    // The folder is made in every case and only the file is left out, so error 2 comes from the
    // missing program alone.
    if (c.fileThere) os.OpenFileForWriting(kApp)->Close();
    // Recording starts after the arrangement, so the list holds just the calls StartFinishProgram
    // makes.
    os.EnableCallLog(true);
    Lines log;
    const auto errorText = [](std::uint32_t error) {
      return error == 2 ? std::string("the file is missing") : "";
    };
    EXPECT_EQ(StartFinishProgram(os, kApp, u"--first-run \"a b\"", &log, errorText), c.started);
    EXPECT_EQ(os.CallLog(), c.calls);
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    // A failed start must leave no started program behind, whatever the return value says.
    const std::vector<StartedProgram> expected =
        c.started ? std::vector<StartedProgram>{{kApp, u"--first-run \"a b\"", u"C:\\Program Files\\Demo\\",
                                                 c.elevated ? StartAs::DesktopUser : StartAs::Caller}}
                  : std::vector<StartedProgram>{};
    EXPECT_EQ(os.Started(), expected);
  }
}

}  // namespace
}  // namespace instkit
