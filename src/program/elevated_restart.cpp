/*
 * Starts a program with administrator rights, waits for it to end and reports the outcome in the
 * result and the log. RestartArguments prepares a command line for such a start: it splits the
 * current arguments, filters them and lets JoinArguments write them back as one line.
 */
#include "program/elevated_restart.h"

#include "base/name_rules.h"
#include "base/text.h"
#include "program/command_line.h"

namespace instkit {

std::u16string JoinArguments(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (const std::u16string& argument : arguments) {
    if (!line.empty()) line += u' ';
    // The text goes between the quotes without escaping, so an argument must hold no quote itself;
    // those from SplitArguments never do.
    const bool quote = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
    line += quote ? u"\"" + argument + u"\"" : argument;
  }
  return line;
}

std::u16string RestartArguments(std::u16string_view arguments, std::initializer_list<std::u16string_view> dropped,
                                const std::vector<std::u16string>& added) {
  std::vector<std::u16string> kept;
  for (std::u16string& argument : SplitArguments(arguments).arguments) {
    std::u16string_view name = argument;
    if (!name.empty() && name[0] == u'/') name.remove_prefix(1);
    // Without an equals sign find gives npos and the whole name stays; /DIR=C:\Demo is compared as
    // DIR.
    name = name.substr(0, name.find(u'='));
    bool drop = false;
    for (std::u16string_view d : dropped) drop = drop || SameNameIgnoringCase(name, d);
    // name is a view into argument, so the move has to come after the comparisons.
    if (!drop) kept.push_back(std::move(argument));
  }
  kept.insert(kept.end(), added.begin(), added.end());
  return JoinArguments(kept);
}

ElevatedRun RunElevated(platform::Platform& os, const std::u16string& program, const std::u16string& parameters,
                        LogSink* log, const ErrorText& errorText, const std::function<void()>& handOver,
                        const std::function<void()>& takeBack) {
  if (log) {
    log->Write("restart with administrator rights: \"" + Utf16ToUtf8(program) + "\" " + Utf16ToUtf8(parameters));
  }
  ElevatedRun run;
  if (handOver) handOver();
  run.error = os.RunAndWait(u"runas", program, parameters, run.exitCode);
  // Runs after a refused or failed start too, so that the caller has back what it handed over
  // before the outcome is logged.
  if (takeBack) takeBack();
  if (!log) return run;
  if (run.error == platform::kErrorSuccess) {
    log->Write("restarted copy ended with " + std::to_string(run.exitCode));
  } else if (run.error == platform::kErrorCancelled) {
    log->Write("administrator rights refused");
  } else {
    const auto code = static_cast<std::uint32_t>(run.error);
    std::string text = errorText ? errorText(code) : std::string();
    // Covers both a missing errorText and one that returns no words for the code.
    if (text.empty()) text = "error " + std::to_string(code);
    log->Write("failed: cannot restart with administrator rights: " + text);
  }
  return run;
}

}  // namespace instkit
