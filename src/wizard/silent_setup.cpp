#include "wizard/silent_setup.h"

#include <exception>
#include <memory>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "engine/install.h"
#include "package/package_validator.h"
#include "platform/win32/win32_platform.h"
#include "program/files_in_use.h"
#include "program/finish_start.h"
#include "program/setup_package.h"
#include "program/setup_run.h"
#include "program/catalog_texts.h"
#include "wizard/install_data.h"
#include "wizard/logic/folder_space.h"
#include "wizard/setup_language.h"

namespace instkit::wizard {

namespace {

// The engine's observer when no one watches: no window to update, no cancel.
class SilentObserver : public engine::InstallObserver {
 public:
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override { return false; }
  void OffersToStart(const std::u16string& file, const package::FinishRun& finish) override {
    program = file;
    arguments = finish.arguments;
  }

  std::u16string program;  // the installed program the package offers to start, if any
  std::u16string arguments;
};

std::u16string AccountName() {
  wchar_t buffer[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(buffer, &size) || size == 0) return {};
  return ToU16(std::wstring(buffer));
}

}  // namespace

SetupExit RunSilent(HINSTANCE instance, const SetupSwitches& switches, LogFile& log, const lang::Catalog& catalog) {
  std::span<const std::uint8_t> data;
  package::PackageCheck check;
  package::PackageScope scope;
  try {
    data = FindInstallData(instance);
    check = CheckSetupPackage(data);
    if (check.fault) throw DamagedData(check.fault->message);
    scope = ReadSetupScope(data);
  } catch (const std::exception& e) {
    log.Write(std::string("failed: the installation data is missing or damaged: ") + e.what());
    return SetupExit::DamagedData;
  }
  const package::PackageHeader& header = check.header;
  log.Write("package \"" + Utf16ToUtf8(header.title) + "\"");
  platform::win32::Win32Platform os;
  LogSink* const sink = log.IsOpen() ? &log : nullptr;
  // A copy in the other scope, or a newer installed version, stops the run before anything
  // else is asked of the machine.
  const engine::InstallScope runScope = ScopeToRun(scope, switches.scope);
  const SetupUpgrade upgrade = FindUpgrade(os, check.body, AllowsDowngrade(instance), runScope, scope.sideBySide);
  if (RefusedOtherScope(upgrade, sink)) return SetupExit::OtherScopeInstalled;
  if (RefusedDowngrade(upgrade, sink)) return SetupExit::NewerInstalled;
  NoteSystemProfile(os, runScope, sink);

  std::u16string userName = switches.userName.value_or(u"");
  if (header.showUserData != 0) {
    if (!switches.userName) userName = AccountName();
    if (userName.empty()) {
      log.Write("failed: the package asks for the user's name and /NAME gives none");
      return SetupExit::BadCommandLine;
    }
  }

  std::u16string folder = switches.folder ? *switches.folder : ProposedFolder(header, check.body, scope, runScope, &log);
  const std::uint64_t freeBytes = FreeBytesOfDrive(DrivePart(folder));
  if (!FreeSpaceSuffices(freeBytes, header.totalSize)) {
    log.Write("failed: not enough free space for \"" + Utf16ToUtf8(folder) +
              "\": " + Utf16ToUtf8(FormatKb(freeBytes)) + " free, " +
              Utf16ToUtf8(FormatKb(header.totalSize)) + " needed");
    return SetupExit::NoSpace;
  }

  engine::InstallInput input;
  SetSetupPackage(input, data, check.bodyOffset);
  SetSetupScope(input, scope, check.body, runScope);
  input.installFolder = WithTrailingBackslash(folder);
  input.userName = userName;
  input.organization = switches.organization.value_or(u"");
  input.title = header.title;
  input.langIndex = EngineLangIndex(catalog);
  input.steps = StepTextsOf(catalog);
  SetLogLanguage(input, header, catalog.code);
  // A folder for the user alone stays the user's, even from a setup with administrator rights.
  input.protectInstallFolder = runScope == engine::InstallScope::Machine && ProtectsInstallFolder(instance);
  // Programs holding files the run replaces or removes: closed with /CLOSEAPPS, else
  // left running (their files wait for the restart).
  FilesInUse held = FilesInUse::Settle(
      os, FilesTheSetupReplaces(os, check.body, input.installFolder, upgrade.installed ? &*upgrade.installed : nullptr),
      [&switches](const std::vector<platform::FileHolder>&) { return switches.closeApps; }, sink);
  SilentObserver observer;
  const SetupExit code = RunSetup(os, input, upgrade, observer, sink, Win32ErrorText);
  held.RestartClosed(sink);
  // Without /RUN a silent installation starts nothing: a deployment tool runs it.
  if (switches.run && !observer.program.empty()) {
    StartFinishProgram(os, observer.program, observer.arguments, sink, Win32ErrorText);
  }
  return code;
}

}  // namespace instkit::wizard
