/*
 * Turns the argument list into a CommandLine, giving nullopt at the first argument that is
 * unknown, repeated or malformed. Arguments may come in any order, since each is tried against
 * every switch in turn. The text after /RUN: goes through Numbers, which splits it at commas.
 */
#include "uninstaller/logic/command_line.h"

#include "base/name_rules.h"
#include "program/command_line.h"

namespace instkit::uninstaller {
namespace {

std::optional<std::vector<std::uint64_t>> Numbers(std::u16string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t i = 0;
  while (true) {
    std::uint64_t n = 0;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      const auto digit = static_cast<std::uint64_t>(text[i] - u'0');
      // Tested before multiplying, so n cannot wrap: at 1844674407370955161 a digit 5 still fits
      // and gives UINT64_MAX, while a 6 is refused.
      if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
      ++i;
    }
    // No digit since the last comma: refuses empty text, "1,,2" and "1,".
    if (i == start) return std::nullopt;
    numbers.push_back(n);
    if (i == text.size()) return numbers;
    if (text[i] != u',') return std::nullopt;
    ++i;
  }
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args) {
  CommandLine line;
  bool sawSilent = false;
  for (const std::u16string& arg : args) {
    if (SameNameIgnoringCase(arg, u"/S")) {
      if (sawSilent) return std::nullopt;
      sawSilent = line.silent = true;
    } else if (SameNameIgnoringCase(arg, u"/CLOSEAPPS")) {
      if (line.closeApps) return std::nullopt;
      line.closeApps = true;
    } else if (SameNameIgnoringCase(arg, u"/RESTARTED")) {
      if (line.restarted) return std::nullopt;
      line.restarted = true;
    } else if (arg.size() >= 5 && SameNameIgnoringCase(std::u16string_view(arg).substr(0, 5), u"/LOG=")) {
      if (line.logFile || arg.size() == 5) return std::nullopt;
      line.logFile = arg.substr(5);
    } else if (arg.size() > 5 && (arg.compare(0, 5, u"/RUN:") == 0)) {
      if (line.run) return std::nullopt;
      line.run = Numbers(std::u16string_view(arg).substr(5));
      // Numbers accepts a list of any length, so the count is enforced here.
      if (!line.run || line.run->size() != 3) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace instkit::uninstaller
