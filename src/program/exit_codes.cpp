/*
 * Turns the exit code of either program into the result text for its log: the number, then a few
 * words. The number is written out again inside each string, so it must be kept equal to the
 * enumerator's value in exit_codes.h.
 */
#include "program/exit_codes.h"

namespace instkit {

std::string ResultText(SetupExit code) {
  switch (code) {
    case SetupExit::Installed:
      return "0 installed";
    case SetupExit::Failed:
      return "1 failed";
    case SetupExit::Canceled:
      return "2 cancelled";
    case SetupExit::BadCommandLine:
      return "3 unusable command line";
    case SetupExit::DamagedData:
      return "4 damaged installation data";
    case SetupExit::NoSpace:
      return "5 not enough free space";
    case SetupExit::NewerInstalled:
      return "6 newer version installed";
    case SetupExit::OtherScopeInstalled:
      return "7 installed in the other scope";
    case SetupExit::RestartNeeded:
      return "3010 installed, restart needed";
  }
  // Reached only by a value that is no enumerator: a cast 99 gives "99". Leaving out a default
  // lets the compiler warn about an enumerator without a case.
  return std::to_string(static_cast<int>(code));
}

// The type of the code picks the overload, and it matters: 1 means failed for the setup but partly
// removed here.
std::string ResultText(UninstallExit code) {
  switch (code) {
    case UninstallExit::Removed:
      return "0 removed";
    case UninstallExit::Partly:
      return "1 partly removed";
    case UninstallExit::AnsweredNo:
      return "2 answered no";
    case UninstallExit::BadCommandLine:
      return "3 unusable command line";
    case UninstallExit::NoLog:
      return "4 no usable uninstall log";
    case UninstallExit::RestartNeeded:
      return "3010 removed, restart needed";
  }
  return std::to_string(static_cast<int>(code));
}

}  // namespace instkit
