// Setup: the program entry of setup.exe. Without arguments it is the wizard; its
// switches (command_line.h) fill the wizard's fields, or with /S install without any
// window. Everything else comes from its own "InstallData" resource and from the user.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "base/text.h"
#include "base/wide.h"
#include "platform/win32/com_apartment.h"
#include "program/command_line.h"
#include "program/exit_codes.h"
#include "lang/texts.h"
#include "program/log_text.h"
#include "program/version.h"
#include "program/win32/harden_process.h"
#include "program/win32/log_file.h"
#include "wizard/install_data.h"
#include "wizard/language_box.h"
#include "wizard/logic/command_line.h"
#include "wizard/main_form.h"
#include "wizard/measured_text.h"
#include "wizard/message_box.h"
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
  const SetupSwitches& switches = parsed.switches;

  LogFile log(start);
  Result<> usable = parsed.usable;
  if (switches.logFile) {
    Result<> opened = log.Open(*switches.logFile, false);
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
  if (!usable) {
    log.Write("failed: unusable command line: " + usable.problem().text);
    if (!switches.silent) {
      SetRightToLeftReading(languages.catalogs[chosen].rightToLeft);
      ShowUsage(usable.problem().text, languages.catalogs[chosen], languages.Codes());
    }
    return finish(SetupExit::BadCommandLine);
  }

  // COM, apartment-threaded on the GUI thread, serves the shell links the installation
  // creates and the folder-browse dialog.
  const platform::win32::ComApartment com;
  if (switches.silent) {
    return finish(RunSilent(instance, switches, log, languages.catalogs[chosen]));
  }

  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // The package may ask the user first; /LANG= has answered already.
  if (languages.offerBox && !switches.language) {
    const std::optional<std::size_t> picked = PickLanguage(instance, languages.catalogs, chosen);
    if (!picked) {
      log.Write("cancelled in the language box");
      return finish(SetupExit::Canceled);
    }
    chosen = *picked;
  }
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
