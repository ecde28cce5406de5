#pragma once
// How setup.exe and uninstall.exe read their command lines: one splitting rule for both,
// each program then reads its own switches from the arguments.

#include <string>
#include <string_view>
#include <vector>

namespace instkit {

struct SplitCommandLine {
  std::vector<std::u16string> arguments;
  bool closed = true;  // false: the last argument opened a quote that was never closed
};

// Splits the arguments after the program name into arguments. They are separated by
// blanks or tabs; double quotes group blanks into one argument and are removed wherever
// they stand (/DIR="C:\Program Files\Demo" and "/DIR=C:\Demo" are the same); a backslash
// is an ordinary character, so "C:\Demo\" ends with one. With an unclosed quote the last
// argument runs to the end of the text and closed is false.
SplitCommandLine SplitArguments(std::u16string_view text);

// The arguments of a whole command line (GetCommandLineW): what follows the program
// name, which is quoted or ends at the first blank, and the blanks after it.
std::u16string_view ArgumentsAfterProgram(std::u16string_view commandLine);

}  // namespace instkit
