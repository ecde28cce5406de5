#pragma once
// Programs that hold the files a run replaces or removes, as both shipped programs deal
// with them: found through the Restart Manager (the platform seam's RestartSession)
// before anything changes, closed when the user (the wizard's or the uninstaller's box)
// or /CLOSEAPPS says so, and started again at the end when they can be. A program left
// running keeps its files; the run goes on, and what it cannot delete waits for the
// next start (exit code 3010). A system without the Restart Manager is no failure: the
// run goes on as if no program held anything.
//
// The log lines (log_text.h's LogLine adds the time):
//   files in use: none of 12 files is held by a program
//   files in use: "Demo Viewer" (process 4242) holds some of 12 files
//   closed "Demo Viewer" (process 4242)
//   not closed: "Demo Viewer" (process 4242) is still running
//   left running: "Demo Viewer" (process 4242)
//   restarted "Demo Viewer" (process 4242)
//   not restarted: "Demo Viewer" (process 4242) did not ask to be (start it again yourself)
//   not restarted: "Demo Viewer" (process 4242) (error 1314)
//   files in use not looked for: the Restart Manager is not available (error 126)
//   files in use not looked for: the Restart Manager failed (RmGetList, error 5)

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/upgrade.h"
#include "package/package.h"
#include "platform/platform.h"
#include "program/log_sink.h"
#include "records/uninstall_log.h"

namespace instkit {

// The files a setup run into installFolder (with its trailing backslash) replaces or
// removes and that are there now: each file of the package at its place, and, over an
// installed copy whose log could be read (earlier), every file that log lists. Full
// paths, each once (names compared as Windows compares them), in the package's order,
// then the log's. A table the package or the log damages ends its walk there.
std::vector<std::u16string> FilesTheSetupReplaces(platform::Platform& os, const package::PackageBody& body,
                                                  const std::u16string& installFolder,
                                                  const engine::InstalledProduct* earlier);

// The files an uninstall log lists that are there now, but `except` (the running
// uninstaller, which its own first process holds); same rules as above.
std::vector<std::u16string> FilesTheLogLists(platform::Platform& os, const UninstallLog& log,
                                             std::u16string_view except = {});

// Decides whether to close the programs found (never called with none): the wizard's and
// the uninstaller's box, or /CLOSEAPPS for a silent run. True closes them.
using CloseQuestion = std::function<bool(const std::vector<platform::FileHolder>&)>;

// The Restart Manager's session of one run, from the look before it to the restart at
// its end. Never throws for anything the machine answers.
class FilesInUse {
 public:
  FilesInUse() = default;

  // Asks which programs hold any of files (RmStartSession, RmRegisterResources,
  // RmGetList) and logs what it found; with no files it asks nothing and finds nothing.
  // When some hold files, question decides: yes closes them (Close), no leaves them
  // running. log may be null.
  static FilesInUse Settle(platform::Platform& os, const std::vector<std::u16string>& files,
                           const CloseQuestion& question, LogSink* log);

  // False when the Restart Manager could not be asked (the system has none, or it failed).
  bool Available() const { return available_; }
  // The running programs found holding the files, each process once.
  const std::vector<platform::FileHolder>& Holders() const { return holders_; }
  // Those that Settle closed.
  const std::vector<platform::FileHolder>& Closed() const { return closed_; }

  // After the run, whatever its result: starts again those closed that can be (RmRestart),
  // logs each, and ends the session (RmEndSession). Nothing when none was closed.
  void RestartClosed(LogSink* log);

 private:
  void Close(LogSink* log);

  std::unique_ptr<platform::RestartSession> session_;
  bool available_ = false;
  std::vector<platform::FileHolder> holders_;
  std::vector<platform::FileHolder> closed_;
};

// "NAME" (process N), as the log lines name a program; a program without a name is
// (process N) alone.
std::string HolderText(const platform::FileHolder& holder);

// What the boxes ask (langIndex 0 Russian, anything else English): the programs' names,
// each once, one a line (at most 10, then how many more), and the question whether to
// close them. For the setup, title is unused; the uninstaller's names its product.
enum class InUseAsker : std::uint8_t { Setup, Uninstaller };
std::u16string CloseProgramsQuestion(std::uint8_t langIndex, InUseAsker asker,
                                     const std::vector<platform::FileHolder>& holders,
                                     const std::u16string& title = {});

}  // namespace instkit
