#include "wizard/logic/command_line.h"

#include <vector>

#include "base/text.h"
#include "wizard/logic/language.h"

namespace instkit::wizard {

namespace {

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Splits into arguments; false for an unclosed quote (out then ends with the argument
// it opened).
bool SplitArguments(std::u16string_view text, std::vector<std::u16string>& out) {
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return true;
    std::u16string argument;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
      if (text[i] == u'"') {
        quoted = !quoted;
      } else {
        argument += text[i];
      }
    }
    out.push_back(std::move(argument));
    if (quoted) return false;
  }
}

std::string Shown(std::u16string_view argument) { return "\"" + Utf16ToUtf8(argument) + "\""; }

}  // namespace

ParsedCommandLine ParseCommandLine(std::u16string_view arguments) {
  ParsedCommandLine result;
  SetupSwitches& sw = result.switches;
  std::vector<std::u16string> parts;
  const bool closed = SplitArguments(arguments, parts);
  // A /S anywhere keeps even an unusable command line silent: nothing is shown then.
  for (const std::u16string& part : parts) {
    if (SameIgnoringCase(part, u"/S")) sw.silent = true;
  }
  if (!closed) {
    result.error = "a quote is not closed";
    return result;
  }
  // The first fault is the one reported; the rest is still read, so that a /LOG after
  // it can record the refusal.
  auto Fault = [&result](std::string text) {
    if (result.error.empty()) result.error = std::move(text);
  };
  bool silentSeen = false;
  for (const std::u16string& part : parts) {
    if (part.size() < 2 || part[0] != u'/') {
      Fault("not a switch: " + Shown(part));
      continue;
    }
    const std::size_t equals = part.find(u'=');
    const std::u16string_view name =
        std::u16string_view(part).substr(1, equals == std::u16string::npos ? part.npos : equals - 1);
    const bool hasValue = equals != std::u16string::npos;
    const std::u16string value = hasValue ? part.substr(equals + 1) : std::u16string();

    if (SameIgnoringCase(name, u"S")) {
      if (hasValue) {
        Fault("/S takes no value: " + Shown(part));
        continue;
      }
      if (silentSeen) {
        Fault("/S is given twice");
        continue;
      }
      silentSeen = true;
      continue;
    }
    struct Field {
      std::u16string_view name;
      std::optional<std::u16string>* target;
      bool mayBeEmpty;
    };
    const Field fields[] = {{u"DIR", &sw.folder, false},
                            {u"NAME", &sw.userName, true},
                            {u"ORG", &sw.organization, true},
                            {u"LOG", &sw.logFile, false}};
    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (SameIgnoringCase(name, f.name)) field = &f;
    }
    const bool isLang = SameIgnoringCase(name, u"LANG");
    if (!field && !isLang) {
      Fault("unknown switch: " + Shown(part));
      continue;
    }
    const std::string switchName = "/" + Utf16ToUtf8(field ? field->name : u"LANG");
    if (!hasValue) {
      Fault(switchName + " needs a value, as in " + switchName + "=...");
      continue;
    }
    if ((field ? field->target->has_value() : sw.langIndex.has_value())) {
      Fault(switchName + " is given twice");
      continue;
    }
    if (value.empty() && !(field && field->mayBeEmpty)) {
      Fault(switchName + " is empty");
      continue;
    }
    if (field) {
      *field->target = value;
    } else if (SameIgnoringCase(value, u"ru")) {
      sw.langIndex = kRussian;
    } else if (SameIgnoringCase(value, u"en")) {
      sw.langIndex = kEnglish;
    } else {
      Fault("/LANG is ru or en, not " + Shown(value));
      continue;
    }
  }
  return result;
}

std::u16string_view ArgumentsAfterProgram(std::u16string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const std::size_t close = commandLine.find(u'"', 1);
    i = close == std::u16string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

std::u16string UsageText(std::uint8_t langIndex) {
  if (langIndex == kRussian) {
    return u"Использование: setup.exe [/S] [/DIR=\"папка\"] [/NAME=\"имя\"] [/ORG=\"организация\"] "
           u"[/LANG=ru|en] [/LOG=\"файл\"]\r\n\r\n"
           u"/S — установка без окон\r\n"
           u"/DIR — папка установки\r\n"
           u"/NAME, /ORG — имя пользователя и организация\r\n"
           u"/LANG — язык: ru или en\r\n"
           u"/LOG — записать журнал установки в файл\r\n\r\n"
           u"Коды выхода: 0 установлено, 1 ошибка установки, 2 отменено, 3 неверная командная строка, "
           u"4 данные установки повреждены, 5 недостаточно места на диске.";
  }
  return u"Usage: setup.exe [/S] [/DIR=\"folder\"] [/NAME=\"name\"] [/ORG=\"organization\"] "
         u"[/LANG=ru|en] [/LOG=\"file\"]\r\n\r\n"
         u"/S — install without any window\r\n"
         u"/DIR — the installation folder\r\n"
         u"/NAME, /ORG — the user's name and organisation\r\n"
         u"/LANG — the language: ru or en\r\n"
         u"/LOG — write an install log to the file\r\n\r\n"
         u"Exit codes: 0 installed, 1 installation failed, 2 cancelled, 3 unusable command line, "
         u"4 installation data damaged, 5 not enough free space.";
}

}  // namespace instkit::wizard
