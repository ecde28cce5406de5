#pragma once
// A program that needs administrator rights it was not started with starts itself again
// with them and hands on what the copy returns: the setup of a product installed for all
// users (wizard/logic/scope_choice.h) and the uninstaller of such an installation. The
// start goes through the platform seam ("runas": the system asks the user for the
// rights), so tests see what was asked for and choose the answer.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "program/log_sink.h"
#include "program/setup_run.h"

namespace instkit {

// The arguments as one command line that SplitArguments (command_line.h) reads back into
// the same list: an argument holding a blank or a tab, or an empty one, is put in quotes
// (the splitter keeps a backslash before a quote as it is, so "C:\Demo\" needs nothing more).
std::u16string JoinArguments(const std::vector<std::u16string>& arguments);

// The command line for the copy: the arguments after the program's name, each switch
// named in `dropped` left out (the name before any "=", compared without case, "/" not
// counted), then `added` (whole arguments, "/ALLUSERS") at the end.
std::u16string RestartArguments(std::u16string_view arguments, std::initializer_list<std::u16string_view> dropped,
                                const std::vector<std::u16string>& added);

struct ElevatedRun {
  long error = 0;              // ERROR_SUCCESS, kErrorCancelled (the user said no) or the system's
  std::uint32_t exitCode = 0;  // the copy's, when error is ERROR_SUCCESS
};

// Starts `program` with `parameters` with the verb "runas" and waits for its end. The log
// gets "restart with administrator rights: "PROGRAM" PARAMETERS" before, and after it
// "restarted copy ended with N", "administrator rights refused", or
// "failed: cannot restart with administrator rights: TEXT" (TEXT from errorText, else the
// number). handOver runs after the first line and before the start, takeBack after the
// end and before the last line, when given: a program whose copy writes the same log file
// closes it there and opens it again to write after the copy's lines.
ElevatedRun RunElevated(platform::Platform& os, const std::u16string& program, const std::u16string& parameters,
                        LogSink* log, const ErrorText& errorText = {}, const std::function<void()>& handOver = {},
                        const std::function<void()>& takeBack = {});

}  // namespace instkit
