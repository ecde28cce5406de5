// Setup: the program entry of setup.exe. Without arguments it is the wizard; its
// switches (command_line.h) fill the wizard's fields, or with /S install without any
// window. Everything else comes from its own "InstallData" resource and from the user.
// Whom it installs for is settled first (logic/scope_choice.h): for a product that may
// be installed either way the scope window asks, and for all users a setup without
// administrator rights starts itself again with them and returns what that copy returns.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "platform/win32/com_apartment.h"
#include "program/command_line.h"
#include "program/exit_codes.h"
#include "lang/texts.h"
#include "program/log_text.h"
#include "program/version.h"
#include "program/win32/elevation.h"
#include "program/win32/harden_process.h"
#include "program/win32/log_file.h"
#include "program/win32/user_language.h"
#include "platform/win32/win32_platform.h"
#include "program/setup_package.h"
#include "wizard/install_data.h"
#include "wizard/language_box.h"
#include "wizard/logic/command_line.h"
#include "wizard/logic/scope_choice.h"
#include "wizard/main_form.h"
#include "wizard/measured_text.h"
#include "wizard/message_box.h"
#include "wizard/scope_window.h"
#include "wizard/setup_language.h"
#include "wizard/silent_setup.h"

namespace {

void RunMessageLoop(HWND form) {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) break;
    // IsDialogMessage gives the window its keyboard: Tab, Enter (Next) and Esc (Exit).
    if (!IsWindow(form) || !IsDialogMessageW(form, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The one box of an unusable command line: what is wrong, then the usage.
void ShowUsage(const std::string& error, const instkit::lang::Catalog& catalog, const std::u16string& codes) {
  using namespace instkit;
  const std::u16string text = Utf8ToUtf16(error) + u"\r\n\r\n" + wizard::UsageText(catalog, codes);
  wizard::ShowMessageBox(nullptr, ToWide(text).c_str(), ToWide(catalog[lang::TextKey::UsageCaption]).c_str(),
                         MB_ICONERROR);
}

// The package's languages; none readable gives format 1's two (the load then reports the
// damage in the language they choose).
instkit::wizard::SetupLanguages PackageLanguages(HINSTANCE instance) {
  try {
    instkit::wizard::SetupLanguages languages = instkit::wizard::LanguagesOf(instkit::wizard::FindInstallData(instance));
    languages.offerBox = instkit::wizard::OffersLanguageBox(instance);
    return languages;
  } catch (...) {
    return instkit::wizard::LanguagesOf({});
  }
}

// The full path of this program (any length).
std::u16string OwnPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return instkit::ToU16(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // Before anything can load a DLL: the folder the setup was started from may hold
  // planted ones (harden_process.h).
  instkit::HardenProcess();
  using namespace instkit;
  using namespace instkit::wizard;
  const std::uint64_t start = GetTickCount64();
  const std::u16string_view arguments = ArgumentsAfterProgram(AsU16(std::wstring_view(GetCommandLineW())));
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  SetupSwitches switches = parsed.switches;

  LogFile log(start);
  Result<> usable = parsed.usable;
  if (switches.logFile) {
    // The copy started for all users writes after its caller's lines.
    Result<> opened = log.Open(*switches.logFile, switches.restarted);
    if (!opened && usable) usable = opened;
  }
  log.Write("setup " INSTKIT_VERSION_TEXT);
  log.Write("command line " + Utf16ToUtf8(arguments));
  // The result line and the elapsed time close every log.
  const auto finish = [&log](SetupExit code) {
    log.Write("result " + ResultText(code));
    log.Write("elapsed " + SecondsText(log.ElapsedMs()) + " s");
    log.Close();
    return ProcessCode(code);
  };
  // The language: /LANG= names one of the package's, else the user's settings choose.
  const SetupLanguages languages = PackageLanguages(instance);
  std::size_t chosen = languages.Detected();
  if (usable && switches.language) {
    if (const std::optional<std::size_t> named = languages.ByCode(*switches.language)) {
      chosen = *named;
    } else {
      usable = Problem{"/LANG is one of " + Utf16ToUtf8(languages.Codes()) + ", not \"" +
                       Utf16ToUtf8(*switches.language) + "\""};
    }
  }
  // Whom the package may be installed for. A package whose header cannot be read is
  // left to the package check that follows, which reports it.
  std::optional<package::PackageScope> packageScope;
  std::span<const std::uint8_t> data;
  try {
    data = FindInstallData(instance);
    packageScope = ReadSetupScope(data);
  } catch (...) {
    data = {};
  }
  const bool elevated = RunsElevated();
  Result<ScopePlan> plan =
      !usable        ? Result<ScopePlan>(usable.problem())
      : packageScope ? PlanScope(*packageScope, switches, elevated)
                     : Result<ScopePlan>(ScopePlan{ScopePlan::Step::Run, switches.scope.value_or(engine::InstallScope::Machine)});
  if (!plan) {
    log.Write("failed: unusable command line: " + plan.problem().text);
    if (!switches.silent) {
      SetRightToLeftReading(languages.catalogs[chosen].rightToLeft);
      ShowUsage(plan.problem().text, languages.catalogs[chosen], languages.Codes());
    }
    return finish(SetupExit::BadCommandLine);
  }

  // The package may ask the user for the language first; /LANG= has answered already. The
  // copy started for all users is told the answer.
  std::u16string restartArguments(arguments);
  if (!switches.silent && languages.offerBox && !switches.language) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const std::optional<std::size_t> picked = PickLanguage(instance, languages.catalogs, chosen);
    if (!picked) {
      log.Write("cancelled in the language box");
      return finish(SetupExit::Canceled);
    }
    chosen = *picked;
    restartArguments += u" /LANG=" + Utf8ToUtf16(languages.catalogs[chosen].code);
  }
  // For all users without the rights: this program again, with them.
  platform::win32::Win32Platform os;
  const auto restart = [&]() {
    const std::u16string program = OwnPath();
    const std::u16string logPath = switches.logFile.value_or(u"");
    const ElevatedRun run = RunElevated(
        os, program, RestartArgumentsForAllUsers(restartArguments), &log, Win32ErrorText, [&log] { log.Close(); },
        [&log, &logPath] {
          if (!logPath.empty()) static_cast<void>(log.Open(logPath, true));
        });
    return run;
  };
  if (plan->step == ScopePlan::Step::Ask) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    package::PackageHeader header;
    try {
      std::uint64_t bodyOffset = 0;
      header = ReadSetupHeader(data, bodyOffset);
    } catch (...) {
      // The wizard's start-up reports it.
    }
    ScopeQuestion question;
    question.catalog = languages.catalogs[chosen];
    question.title = header.title;
    question.icon = header.icon;
    question.preset = plan->scope;
    question.elevated = elevated;
    for (;;) {
      const std::optional<engine::InstallScope> answer = AskScope(instance, question, showCommand);
      if (!answer) {
        log.Write("left at the scope question");
        return finish(SetupExit::Canceled);
      }
      log.Write(*answer == engine::InstallScope::User ? "answered: for me only" : "answered: for all users");
      plan = PlanForAnswer(*answer, switches, elevated);
      if (plan->step != ScopePlan::Step::Restart) break;
      const ElevatedRun run = restart();
      // Refused rights: the question again, where the user may install for himself.
      if (run.error != platform::kErrorCancelled) return finish(static_cast<SetupExit>(ExitCodeAfterRestart(run)));
      question.preset = engine::InstallScope::Machine;
    }
  } else if (plan->step == ScopePlan::Step::Restart) {
    return finish(static_cast<SetupExit>(ExitCodeAfterRestart(restart())));
  }
  switches.scope = plan->scope;
  log.Write(ScopeLogLine(plan->scope));

  // COM, apartment-threaded on the GUI thread, serves the shell links the installation
  // creates and the folder-browse dialog.
  const platform::win32::ComApartment com;
  if (switches.silent) {
    return finish(RunSilent(instance, switches, log, languages.catalogs[chosen]));
  }

  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const lang::Catalog& catalog = languages.catalogs[chosen];
  SetRightToLeftReading(catalog.rightToLeft);
  TMainForm mainForm;
  mainForm.Configure(switches, log, catalog);
  if (!mainForm.Create(instance)) {
    log.Write("failed: the window cannot be created");
    return finish(SetupExit::Failed);
  }
  mainForm.Show(showCommand);
  RunMessageLoop(mainForm.Handle());
  return finish(mainForm.Result());
}
