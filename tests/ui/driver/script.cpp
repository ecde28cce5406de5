/*
 * Turns the bytes of a script into numbered lists of words, and fills variables into single words.
 * ReadScript decodes each line with FromUtf8 and has SplitWords cut it up, leaving every ${NAME}
 * as written; ExpandVariables is a separate step for the caller. Because the words are split
 * first, blanks inside a variable's value cannot break one word into two.
 */
#include "script.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace uidriver {

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. The size is passed instead of -1, so no terminating NUL is
  // counted and n is the exact length of the result.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool SplitWords(const std::wstring& line, std::vector<std::wstring>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    // A quote is special only at the start of a word: a"b c" splits into a"b and c", while ""
    // gives one empty word.
    if (line[i] == L'"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        wchar_t c = line[i++];
        if (c == L'"') {
          closed = true;
          break;
        }
        // A backslash before any other character stays, so "C:\temp" needs no doubling.
        if (c == L'\\' && i < line.size() && (line[i] == L'"' || line[i] == L'\\')) c = line[i++];
        word += c;
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != L' ' && line[i] != L'\t') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

bool ReadScript(const std::wstring& path, std::vector<ScriptLine>& lines, std::wstring& error) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    error = L"cannot read script " + path;
    return false;
  }
  std::stringstream all;
  all << in.rdbuf();
  std::string bytes = all.str();
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::istringstream stream(bytes);
  std::string raw;
  int number = 0;
  while (std::getline(stream, raw)) {
    ++number;
    // The file is opened in binary mode, so a CRLF ending still has its CR here.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::wstring text = FromUtf8(raw);
    size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos || text[first] == L'#') continue;
    ScriptLine line;
    line.number = number;
    line.text = text.substr(first);
    if (!SplitWords(text, line.words)) {
      error = path + L" line " + std::to_wstring(number) + L": unterminated quote";
      return false;
    }
    lines.push_back(std::move(line));
  }
  return true;
}

bool ExpandVariables(const std::wstring& word, const std::map<std::wstring, std::wstring>& vars,
                     std::wstring& out, std::wstring& error) {
  out.clear();
  size_t i = 0;
  while (i < word.size()) {
    if (word[i] == L'$' && i + 1 < word.size() && word[i + 1] == L'{') {
      size_t close = word.find(L'}', i + 2);
      if (close == std::wstring::npos) {
        error = L"unterminated ${ in " + word;
        return false;
      }
      std::wstring name = word.substr(i + 2, close - i - 2);
      auto found = vars.find(name);
      if (found != vars.end()) {
        out += found->second;
      } else {
        wchar_t buffer[4096];
        DWORD n = GetEnvironmentVariableW(name.c_str(), buffer, 4096);
        if (n == 0 || n >= 4096) {
          error = L"unknown variable " + name;
          return false;
        }
        out.append(buffer, n);
      }
      // Scanning goes on after the brace in the word, so a ${ inside an inserted value stays plain
      // text.
      i = close + 1;
    } else {
      out += word[i++];
    }
  }
  return true;
}

}  // namespace uidriver
