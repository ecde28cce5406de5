#include "wizard/logic/command_line.h"

#include <vector>

#include "base/name_rules.h"
#include "base/text.h"
#include "program/command_line.h"
#include "program/language.h"

namespace instkit::wizard {

namespace {

std::string Shown(std::u16string_view argument) { return "\"" + Utf16ToUtf8(argument) + "\""; }

// Reads the switches one argument at a time. The first fault is the one reported; the rest
// is still read, so that a /LOG after it can record the refusal.
class SwitchReader {
 public:
  explicit SwitchReader(ParsedCommandLine& result) : result_(result), sw_(result.switches) {}

  void Read(const std::u16string& part) {
    if (part.size() < 2 || part[0] != u'/') return Fault("not a switch: " + Shown(part));
    const std::size_t equals = part.find(u'=');
    const std::u16string_view name =
        std::u16string_view(part).substr(1, equals == std::u16string::npos ? part.npos : equals - 1);
    const bool hasValue = equals != std::u16string::npos;
    const std::u16string value = hasValue ? part.substr(equals + 1) : std::u16string();
    if (SameNameIgnoringCase(name, u"S")) return Flag(u"S", part, hasValue, silentSeen_);
    if (SameNameIgnoringCase(name, u"CLOSEAPPS")) {
      Flag(u"CLOSEAPPS", part, hasValue, sw_.closeApps);
      return;
    }
    if (SameNameIgnoringCase(name, u"RUN")) {
      Flag(u"RUN", part, hasValue, sw_.run);
      return;
    }
    if (SameNameIgnoringCase(name, u"LANG")) return Valued(u"LANG", hasValue, value, false, nullptr);
    const Field* field = FieldNamed(name);
    if (!field) return Fault("unknown switch: " + Shown(part));
    Valued(field->name, hasValue, value, field->mayBeEmpty, field->target);
  }

 private:
  struct Field {
    std::u16string_view name;
    std::optional<std::u16string>* target;
    bool mayBeEmpty;
  };

  void Fault(std::string text) {
    if (result_.usable) result_.usable = Problem{std::move(text)};
  }

  const Field* FieldNamed(std::u16string_view name) const {
    for (const Field& f : fields_) {
      if (SameNameIgnoringCase(name, f.name)) return &f;
    }
    return nullptr;
  }

  // A switch without a value (/S, /CLOSEAPPS, /RUN); seen becomes true.
  void Flag(std::u16string_view name, const std::u16string& part, bool hasValue, bool& seen) {
    const std::string switchName = "/" + Utf16ToUtf8(name);
    if (hasValue) return Fault(switchName + " takes no value: " + Shown(part));
    if (seen) return Fault(switchName + " is given twice");
    seen = true;
  }

  // A NAME=VALUE switch; target is null for /LANG, whose value is a language.
  void Valued(std::u16string_view name, bool hasValue, const std::u16string& value, bool mayBeEmpty,
              std::optional<std::u16string>* target) {
    const std::string switchName = "/" + Utf16ToUtf8(name);
    if (!hasValue) return Fault(switchName + " needs a value, as in " + switchName + "=...");
    if (target ? target->has_value() : sw_.langIndex.has_value())
      return Fault(switchName + " is given twice");
    if (value.empty() && !mayBeEmpty) return Fault(switchName + " is empty");
    if (target) {
      *target = value;
    } else if (SameNameIgnoringCase(value, u"ru")) {
      sw_.langIndex = kRussian;
    } else if (SameNameIgnoringCase(value, u"en")) {
      sw_.langIndex = kEnglish;
    } else {
      Fault("/LANG is ru or en, not " + Shown(value));
    }
  }

  ParsedCommandLine& result_;
  SetupSwitches& sw_;
  const Field fields_[4] = {{u"DIR", &sw_.folder, false},
                            {u"NAME", &sw_.userName, true},
                            {u"ORG", &sw_.organization, true},
                            {u"LOG", &sw_.logFile, false}};
  bool silentSeen_ = false;
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::u16string_view arguments) {
  ParsedCommandLine result;
  const SplitCommandLine split = SplitArguments(arguments);
  // A /S anywhere keeps even an unusable command line silent: nothing is shown then.
  for (const std::u16string& part : split.arguments) {
    if (SameNameIgnoringCase(part, u"/S")) result.switches.silent = true;
  }
  if (!split.closed) {
    result.usable = Problem{"a quote is not closed"};
    return result;
  }
  SwitchReader reader(result);
  for (const std::u16string& part : split.arguments) reader.Read(part);
  return result;
}

std::u16string UsageText(std::uint8_t langIndex) {
  if (langIndex == kRussian) {
    return u"Использование: setup.exe [/S] [/CLOSEAPPS] [/RUN] [/DIR=\"папка\"] [/NAME=\"имя\"] "
           u"[/ORG=\"организация\"] "
           u"[/LANG=ru|en] [/LOG=\"файл\"]\r\n\r\n"
           u"/S — установка без окон\r\n"
           u"/CLOSEAPPS — без окон закрыть программы, которые используют заменяемые файлы\r\n"
           u"/RUN — без окон запустить программу, которую предлагает установка, после её завершения\r\n"
           u"/DIR — папка установки\r\n"
           u"/NAME, /ORG — имя пользователя и организация\r\n"
           u"/LANG — язык: ru или en\r\n"
           u"/LOG — записать журнал установки в файл\r\n\r\n"
           u"Коды выхода: 0 установлено, 1 ошибка установки, 2 отменено, 3 неверная командная строка, "
           u"4 данные установки повреждены, 5 недостаточно места на диске, 6 установлена более новая версия, "
           u"3010 установлено, нужна перезагрузка.";
  }
  return u"Usage: setup.exe [/S] [/CLOSEAPPS] [/RUN] [/DIR=\"folder\"] [/NAME=\"name\"] "
         u"[/ORG=\"organization\"] "
         u"[/LANG=ru|en] [/LOG=\"file\"]\r\n\r\n"
         u"/S — install without any window\r\n"
         u"/CLOSEAPPS — without a window, close the programs that use files to be replaced\r\n"
         u"/RUN — without a window, start the program the setup offers once it is installed\r\n"
         u"/DIR — the installation folder\r\n"
         u"/NAME, /ORG — the user's name and organisation\r\n"
         u"/LANG — the language: ru or en\r\n"
         u"/LOG — write an install log to the file\r\n\r\n"
         u"Exit codes: 0 installed, 1 installation failed, 2 cancelled, 3 unusable command line, "
         u"4 installation data damaged, 5 not enough free space, 6 a newer version is installed, "
         u"3010 installed, restart needed.";
}

}  // namespace instkit::wizard
