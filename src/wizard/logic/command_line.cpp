/*
 * Turns the argument text into SetupSwitches plus a verdict. ParseCommandLine splits the text,
 * looks for /S on its own, then feeds the arguments in order to a SwitchReader. The reader matches
 * each name and passes it to Flag, Scope or Valued, which check the form and store the result.
 * Faults don't stop the reading: Fault keeps the first one and the switches that follow are still
 * stored.
 */
#include "wizard/logic/command_line.h"

#include <vector>

#include "base/name_rules.h"
#include "base/text.h"
#include "program/command_line.h"

namespace instkit::wizard {

namespace {

std::string Shown(std::u16string_view argument) { return "\"" + Utf16ToUtf8(argument) + "\""; }

// Checks the form only: "pt-BR" passes, "e" is too short and "pt_BR" fails on the underscore.
bool IsLanguageCode(std::u16string_view value) {
  if (value.size() < 2 || value.size() > 16) return false;
  for (char16_t c : value) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(c >= u'0' && c <= u'9') && c != u'-') return false;
  }
  return true;
}

// Reads the switches one argument at a time. The first fault is the one reported; the rest
// is still read, so that a /LOG after it can record the refusal.
class SwitchReader {
 public:
  // Keeps references into result, so result must outlive the reader.
  explicit SwitchReader(ParsedCommandLine& result) : result_(result), sw_(result.switches) {}

  void Read(const std::u16string& part) {
    if (part.size() < 2 || part[0] != u'/') return Fault("not a switch: " + Shown(part));
    const std::size_t equals = part.find(u'=');
    // Only the first "=" divides name from value, so /DIR=C:\a=b gives the name DIR and the value
    // C:\a=b. The count is equals - 1 because the slash is left out: in /DIR= the sign is at 4 and
    // the name has 3 characters.
    const std::u16string_view name =
        std::u16string_view(part).substr(1, equals == std::u16string::npos ? part.npos : equals - 1);
    const bool hasValue = equals != std::u16string::npos;
    const std::u16string value = hasValue ? part.substr(equals + 1) : std::u16string();
    // Uses a flag of its own, because ParseCommandLine has already set silent and even the first
    // /S would look like a repeat.
    if (SameNameIgnoringCase(name, u"S")) return Flag(u"S", part, hasValue, silentSeen_);
    if (SameNameIgnoringCase(name, u"CLOSEAPPS")) {
      Flag(u"CLOSEAPPS", part, hasValue, sw_.closeApps);
      return;
    }
    if (SameNameIgnoringCase(name, u"CURRENTUSER"))
      return Scope(u"CURRENTUSER", part, hasValue, engine::InstallScope::User);
    if (SameNameIgnoringCase(name, u"ALLUSERS"))
      return Scope(u"ALLUSERS", part, hasValue, engine::InstallScope::Machine);
    if (SameNameIgnoringCase(name, u"RESTARTED")) {
      Flag(u"RESTARTED", part, hasValue, sw_.restarted);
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
    // A later fault is dropped once usable holds a problem.
    if (result_.usable) result_.usable = Problem{std::move(text)};
  }

  const Field* FieldNamed(std::u16string_view name) const {
    for (const Field& f : fields_) {
      if (SameNameIgnoringCase(name, f.name)) return &f;
    }
    return nullptr;
  }

  // A switch without a value (/S, /CLOSEAPPS, /RUN, /RESTARTED); seen becomes true.
  void Flag(std::u16string_view name, const std::u16string& part, bool hasValue, bool& seen) {
    const std::string switchName = "/" + Utf16ToUtf8(name);
    if (hasValue) return Fault(switchName + " takes no value: " + Shown(part));
    if (seen) return Fault(switchName + " is given twice");
    seen = true;
  }

  // /CURRENTUSER or /ALLUSERS: one of them, once.
  void Scope(std::u16string_view name, const std::u16string& part, bool hasValue, engine::InstallScope scope) {
    const std::string switchName = "/" + Utf16ToUtf8(name);
    if (hasValue) return Fault(switchName + " takes no value: " + Shown(part));
    // Tested before the general case, so that a repeated switch is reported as such and only a mix
    // of the two as excluding each other.
    if (sw_.scope == scope) return Fault(switchName + " is given twice");
    if (sw_.scope) return Fault("/CURRENTUSER and /ALLUSERS exclude each other");
    sw_.scope = scope;
  }

  // A NAME=VALUE switch; target is null for /LANG, whose value is a language.
  void Valued(std::u16string_view name, bool hasValue, const std::u16string& value, bool mayBeEmpty,
              std::optional<std::u16string>* target) {
    const std::string switchName = "/" + Utf16ToUtf8(name);
    if (!hasValue) return Fault(switchName + " needs a value, as in " + switchName + "=...");
    // Tests for presence, not content: after an empty /NAME= a second /NAME= still counts as given
    // twice.
    if (target ? target->has_value() : sw_.language.has_value())
      return Fault(switchName + " is given twice");
    if (value.empty() && !mayBeEmpty) return Fault(switchName + " is empty");
    if (target) {
      *target = value;
    } else if (IsLanguageCode(value)) {
      // Stored as typed, with its case unchanged.
      sw_.language = value;
    } else {
      Fault("/LANG is a language code such as en or pt-br, not " + Shown(value));
    }
  }

  ParsedCommandLine& result_;
  SetupSwitches& sw_;
  // Points into sw_, so sw_ must be declared above it: members are initialised in the order of
  // their declaration. A further NAME=VALUE switch of this kind needs a row here and the array
  // size raised.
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
    // Compares the whole argument, so "/s" makes the run silent but "/S=1" doesn't; the reader
    // then reports that one as a fault.
    if (SameNameIgnoringCase(part, u"/S")) result.switches.silent = true;
  }
  if (!split.closed) {
    // With a quote left open it is uncertain where arguments end, so none is handed to the reader.
    result.usable = Problem{"a quote is not closed"};
    return result;
  }
  SwitchReader reader(result);
  for (const std::u16string& part : split.arguments) reader.Read(part);
  return result;
}

std::u16string UsageText(const lang::Catalog& catalog, std::u16string_view codes) {
  return lang::TextOf(catalog, lang::TextKey::Usage, {{"languages", codes}});
}

}  // namespace instkit::wizard
