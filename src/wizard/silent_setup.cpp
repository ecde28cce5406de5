#include "wizard/silent_setup.h"

#include <exception>
#include <memory>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "engine/install.h"
#include "package/package_validator.h"
#include "platform/win32/win32_platform.h"
#include "wizard/install_data.h"
#include "wizard/logic/folder_space.h"
#include "wizard/logic/language.h"
#include "wizard/messages.h"

namespace instkit::wizard {

namespace {

// The engine's observer when no one watches: no window to update, no cancel.
class SilentObserver : public engine::InstallObserver {
 public:
  explicit SilentObserver(InstallLog& log) : log_(log) {}
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override { return false; }
  void InstallFailed(const std::string& what) override { log_.Failed(what); }
  void ItemCreated(const engine::CreatedItem& item) override { log_.Created(item); }
  void ItemUndone(const engine::UndoneItem& item) override { log_.ItemUndone(item); }

 private:
  InstallLog& log_;
};

std::u16string AccountName() {
  wchar_t buffer[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(buffer, &size) || size == 0) return {};
  return ToU16(std::wstring(buffer));
}

}  // namespace

ExitCode RunSilent(HINSTANCE instance, const SetupSwitches& switches, InstallLog& log) {
  std::span<const std::uint8_t> data;
  package::PackageCheck check;
  try {
    data = FindInstallData(instance);
    check = package::ValidateCompressedPackage(data);
    if (check.fault) throw DamagedData(check.fault->message);
  } catch (const std::exception& e) {
    log.Write(std::string("failed: the installation data is missing or damaged: ") + e.what());
    return ExitCode::DamagedData;
  }
  const package::PackageHeader& header = check.header;
  log.Write("package \"" + Utf16ToUtf8(header.title) + "\"");
  const std::uint8_t langIndex = switches.langIndex.value_or(LocaleLangIndex());

  std::u16string userName = switches.userName.value_or(u"");
  if (header.showUserData != 0) {
    if (!switches.userName) userName = AccountName();
    if (userName.empty()) {
      log.Write("failed: the package asks for the user's name and /NAME gives none");
      return ExitCode::BadCommandLine;
    }
  }

  std::u16string folder = switches.folder ? *switches.folder : ProposedFolder(header, check.body, &log);
  const std::uint64_t freeBytes = FreeBytesOfDrive(DrivePart(folder));
  if (!FreeSpaceSuffices(FormatKb(freeBytes), FormatKb(header.totalSize))) {
    log.Write("failed: not enough free space for \"" + Utf16ToUtf8(folder) +
              "\": " + Utf16ToUtf8(FormatKb(freeBytes)) + " free, " +
              Utf16ToUtf8(FormatKb(header.totalSize)) + " needed");
    return ExitCode::NoSpace;
  }
  folder = WithTrailingBackslash(folder);
  log.Write("folder " + Utf16ToUtf8(folder));
  log.Write(std::string("language ") + (langIndex == kRussian ? "ru" : "en"));

  engine::InstallInput input;
  input.compressedPackage = std::make_unique<MemoryReader>(data);
  input.bodyOffset = check.bodyOffset;
  input.installFolder = folder;
  input.userName = userName;
  input.organization = switches.organization.value_or(u"");
  input.title = header.title;
  input.langIndex = langIndex;
  input.steps = {
      ToU16(MessageText(Msg::MsgStepFolders, langIndex)), ToU16(MessageText(Msg::MsgStepFiles, langIndex)),
      ToU16(MessageText(Msg::MsgStepKeys, langIndex)), ToU16(MessageText(Msg::MsgStepValues, langIndex)),
      ToU16(MessageText(Msg::MsgStepShortcuts, langIndex))};
  platform::win32::Win32Platform os;
  SilentObserver observer(log);
  switch (engine::Install(os, input, observer)) {
    case engine::InstallResult::Done:
      return ExitCode::Installed;
    case engine::InstallResult::Canceled:
      log.Write("cancelled");
      log.Undone();
      return ExitCode::Canceled;
    case engine::InstallResult::Failed:
      break;
  }
  log.Undone();
  return ExitCode::Failed;
}

}  // namespace instkit::wizard
