#pragma once
// The driver's command language: one command per line, words separated by blanks,
// "double quotes" around a word that holds blanks (\" and \\ inside them), # starts a
// comment line. ${NAME} is replaced by a variable given with -D NAME=VALUE, set with
// `set`, or taken from the environment; an unknown variable is an error.

#include <map>
#include <string>
#include <vector>

namespace uidriver {

struct ScriptLine {
  int number = 0;                   // 1-based line number in the file
  std::wstring text;                // the line as written, for messages
  std::vector<std::wstring> words;  // before variable expansion
};

// Reads a UTF-8 script. Returns false and fills error when the file cannot be read or
// a quote is left open.
bool ReadScript(const std::wstring& path, std::vector<ScriptLine>& lines, std::wstring& error);

// Splits one line into words. Returns false on an unterminated quote.
bool SplitWords(const std::wstring& line, std::vector<std::wstring>& words);

// Replaces every ${NAME}. Returns false and names the variable in error when one is
// not known.
bool ExpandVariables(const std::wstring& word, const std::map<std::wstring, std::wstring>& vars,
                     std::wstring& out, std::wstring& error);

std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);

}  // namespace uidriver
