/*
 * Skips the program name at the front of a command line and cuts the rest into arguments at blanks
 * and tabs outside quotes. ArgumentsAfterProgram returns a view into the caller's text, which must
 * outlive it, while SplitArguments copies what it keeps.
 */
#include "program/command_line.h"

namespace instkit {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

SplitCommandLine SplitArguments(std::u16string_view text) {
  SplitCommandLine split;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return split;
    std::u16string argument;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
      if (text[i] == u'"') {
        quoted = !quoted;
      } else {
        argument += text[i];
      }
    }
    // Added even when empty, so a bare pair of quotes gives an empty argument.
    split.arguments.push_back(std::move(argument));
    if (quoted) {
      split.closed = false;
      return split;
    }
  }
}

std::u16string_view ArgumentsAfterProgram(std::u16string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const std::size_t close = commandLine.find(u'"', 1);
    // An unclosed quote makes the whole line the program name, which leaves no arguments.
    i = close == std::u16string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

}  // namespace instkit
