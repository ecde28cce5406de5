// uninstall.exe: removes an installed product from the "Uninstall.udf" in its own
// folder. No argument: asks first, shows the progress and the result. "/S": no window
// and no box. "/CLOSEAPPS": with /S, closes the programs holding the files it removes
// (program/files_in_use.h; without /S the box asks). "/LOG=file": the log of
// uninstall_log_text.h. Exit codes: program/exit_codes.h.
// How it leaves nothing of itself behind: self_copy.h.

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "program/command_line.h"
#include "program/elevated_restart.h"
#include "program/exit_codes.h"
#include "lang/texts.h"
#include "program/catalog_texts.h"
#include "program/files_in_use.h"
#include "program/language.h"
#include "program/log_text.h"
#include "program/version.h"
#include "program/win32/elevation.h"
#include "program/win32/harden_process.h"
#include "program/win32/language_look.h"
#include "program/win32/log_file.h"
#include "program/win32/user_language.h"
#include "uninstaller/logic/command_line.h"
#include "uninstaller/logic/needed_rights.h"
#include "uninstaller/logic/uninstall_language.h"
#include "uninstaller/logic/uninstall_log_text.h"
#include "uninstaller/logic/uninstall_run.h"
#include "uninstaller/progress_window.h"
#include "uninstaller/self_copy.h"

namespace instkit::uninstaller {
namespace {

constexpr wchar_t kLogName[] = L"Uninstall.udf";

// The boxes' icons and buttons; the question is asked as the wizard asks its own.
constexpr UINT kQuestionBox = MB_YESNO | MB_ICONWARNING;  // 0x34
constexpr UINT kCloseProgramsBox = MB_YESNO | MB_ICONWARNING;
constexpr UINT kRemovedBox = MB_OK | MB_ICONINFORMATION;
constexpr UINT kPartlyBox = MB_OK | MB_ICONWARNING;
constexpr UINT kNoLogBox = MB_OK | MB_ICONERROR;

// The whole file, read with the system's own calls (no C++ streams: they would weigh more
// than the rest of the program). nullopt, with GetLastError's error, when it cannot be
// opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::wstring& path) {
  platform::win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;  // the file became shorter while it was read
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// The absolute form of a path given relative to the current folder; the path itself
// when the system cannot make one.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

class Uninstaller {
 public:
  Uninstaller(HINSTANCE instance, const CommandLine& line, std::uint64_t startTick)
      : instance_(instance), line_(line), log_(startTick) {}

  int Run() {
    // A relative /LOG path is its caller's: made absolute before the current folder
    // changes, and handed so to the copy.
    if (line_.logFile) logFile_ = FullPath(ToWide(*line_.logFile));
    // Neither process may keep a folder of the installation or the copy's folder busy.
    wchar_t systemFolder[MAX_PATH];
    if (GetSystemDirectoryW(systemFolder, MAX_PATH) != 0) SetCurrentDirectoryW(systemFolder);
    // Until a log says which language the installation spoke: the built-in languages,
    // chosen as the setup of a format 1 package chooses.
    SpeakFor(nullptr);
    if (line_.run) return ProcessCode(RunCopy());
    // A copy started with administrator rights writes after its caller's lines.
    if (!logFile_.empty() && !log_.Open(ToU16(logFile_), line_.restarted))
      return ProcessCode(UninstallExit::BadCommandLine);
    log_.Write("uninstall " INSTKIT_VERSION_TEXT);
    log_.Write("command line " +
               Utf16ToUtf8(ArgumentsAfterProgram(AsU16(std::wstring_view(GetCommandLineW())))));
    const UninstallExit code = RunInstalled();
    log_.Write("result " + ResultText(code));
    log_.Write("elapsed " + SecondsText(log_.ElapsedMs()) + " s");
    return ProcessCode(code);
  }

 private:
  // The installed program: checks the log, asks, and hands the removal to a copy.
  UninstallExit RunInstalled() {
    const std::wstring folder = FolderOf(OwnProgramPath());
    if (!ReadLog(folder)) return ReportNoLog();
    log_.Write("log " + Utf16ToUtf8(ToU16(folder + kLogName)));
    log_.Write("product \"" + Utf16ToUtf8(checked_->title) + "\"");
    log_.Write("folder " + Utf16ToUtf8(checked_->log.folders.front().name));
    log_.Write("language " + catalog_.code);
    // An installation for all users needs administrator rights to be removed: without
    // them, this program again with them, which asks, removes and reports.
    if (!line_.restarted && NeedsAdministratorRights(checked_->log) && !RunsElevated()) return RunWithRights();
    if (!line_.silent) {
      const bool yes = Box(Say(lang::TextKey::UninstallQuestion, checked_->title), kQuestionBox) == IDYES;
      log_.Write(yes ? "answered yes" : "answered no");
      if (!yes) return UninstallExit::AnsweredNo;
    }
    // The copy writes its lines to the log between these two: one writer at a time.
    const bool logged = log_.IsOpen();
    log_.Close();
    const std::optional<int> copyCode =
        RunFromTemporaryCopy(line_.silent, line_.closeApps, logged ? logFile_ : std::wstring());
    if (logged) (void)log_.Open(ToU16(logFile_), true);
    // No copy could run (no room in %TEMP%): remove from here. This program's own
    // file is in use and stays, so the result is partial at best.
    const UninstallExit code =
        copyCode ? static_cast<UninstallExit>(*copyCode) : Remove(folder, ToU16(OwnProgramPath()));
    // The box comes from this process, the one its caller started and waits for; the
    // copy finishes its own removal once this process has ended.
    if (!line_.silent) {
      switch (code) {
        case UninstallExit::Removed:
          Box(Say(lang::TextKey::UninstallRemoved, checked_->title), kRemovedBox);
          break;
        case UninstallExit::RestartNeeded:
          Box(Say(lang::TextKey::UninstallRestart, checked_->title), kRemovedBox);
          break;
        case UninstallExit::Partly:
          Box(Say(lang::TextKey::UninstallPartly, checked_->title), kPartlyBox);
          break;
        default:
          break;
      }
    }
    return code;
  }

  // The installed program started again with administrator rights, the same switches and
  // the log's absolute path; its exit code is this one's. Refused rights remove nothing,
  // as No does.
  UninstallExit RunWithRights() {
    std::vector<std::u16string> added = {u"/RESTARTED"};
    if (!logFile_.empty()) added.push_back(u"/LOG=" + ToU16(logFile_));
    const std::u16string arguments = RestartArguments(
        ArgumentsAfterProgram(AsU16(std::wstring_view(GetCommandLineW()))), {u"RESTARTED", u"LOG"}, added);
    platform::win32::Win32Platform os;
    const ElevatedRun run = RunElevated(
        os, ToU16(OwnProgramPath()), arguments, &log_, Win32ErrorText, [this] { log_.Close(); },
        [this] {
          if (!logFile_.empty()) (void)log_.Open(ToU16(logFile_), true);
        });
    if (run.error == platform::kErrorSuccess) return static_cast<UninstallExit>(run.exitCode);
    return run.error == platform::kErrorCancelled ? UninstallExit::AnsweredNo : UninstallExit::Partly;
  }

  // The temporary copy: checks the log again (it may have changed meanwhile) and removes.
  UninstallExit RunCopy() {
    TemporaryCopy copy(*line_.run);
    if (!logFile_.empty()) {
      log_ = LogFile(StartTickOf(copy.InstalledProcess()));
      (void)log_.Open(ToU16(logFile_), true);
    }
    const std::wstring folder = FolderOf(LongForm(copy.InstalledProgram()));
    UninstallExit code = UninstallExit::NoLog;
    bool moved = false;
    // A program reached through a link lies outside the product: the undo keeps it, and
    // so does this copy.
    bool ownsProgram = false;
    if (folder.empty() || !ReadLog(folder)) {
      ReportNoLog();
    } else {
      platform::win32::Win32Platform os;
      ownsProgram = !ProgramReachedThroughLink(os, *checked_, ToU16(copy.InstalledProgram()));
      if (ownsProgram) moved = copy.MoveInstalledProgramAside();
      // Not moved, the installed program stays at its name for the second pass below.
      code = Remove(folder, moved ? std::u16string() : ToU16(LongForm(copy.InstalledProgram())));
    }
    // The installed program writes the result once it has it.
    log_.Close();
    const bool installedGone = copy.Finish(ProcessCode(code), code != UninstallExit::NoLog && ownsProgram);
    if (code != UninstallExit::NoLog && !moved && installedGone) {
      // The installed program could not be moved (its folder is on another volume than
      // %TEMP%): its file went only now that it has ended, so the folders that held it
      // are removed in a second pass. The result was sent with the file still there.
      platform::win32::Win32Platform os;
      engine::UndoInstall(os, checked_->log, u"");
    }
    copy.RemoveSelf();
    return code;
  }

  bool ReadLog(const std::wstring& folder) {
    const std::wstring path = folder + kLogName;
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
      const DWORD error = GetLastError();
      log_.Write("failed: the uninstall log \"" + Utf16ToUtf8(ToU16(path)) +
                 "\" cannot be read: " + Win32ErrorText(error));
      return false;
    }
    Result<CheckedLog> checked = ReadCheckedLog(*bytes, AsU16(folder));
    if (!checked) {
      log_.Write("failed: the uninstall log \"" + Utf16ToUtf8(ToU16(path)) +
                 "\" is refused: " + checked.problem().text);
      return false;
    }
    checked_ = std::move(checked).value();
    SpeakFor(&checked_->log);
    return true;
  }

  // The language of the installation's log (null: none read), and how its windows look.
  void SpeakFor(const UninstallLog* log) {
    catalog_ = UninstallCatalog(log, GetUserDefaultUILanguage(), LocaleLangIndex());
    look_ = LookOf(catalog_);
  }

  // A file in use goes aside and waits for the next start, except runningProgram (the
  // installed uninstaller while it still runs there), which stays where it is.
  UninstallExit Remove(const std::wstring& folder, const std::u16string& runningProgram) {
    platform::win32::Win32Platform os;
    const std::u16string logFile = ToU16(folder + kLogName);
    const engine::InUseFiles inUse{true, runningProgram};
    LogSink* const sink = log_.IsOpen() ? &log_ : nullptr;
    // The programs holding what the log lists (but the running uninstaller, which its
    // first process holds): closed when the user says so, or silently with /CLOSEAPPS.
    FilesInUse held = FilesInUse::Settle(
        os, FilesTheLogLists(os, checked_->log, runningProgram),
        [this](const std::vector<platform::FileHolder>& holders) {
          if (line_.silent) return line_.closeApps;
          const bool yes = Box(CloseProgramsQuestion(catalog_, InUseAsker::Uninstaller, holders, checked_->title),
                               kCloseProgramsBox) == IDYES;
          log_.Write(yes ? "answered yes: close the programs" : "answered no: leave the programs running");
          return yes;
        },
        sink);
    Removal removal;
    if (line_.silent) {
      removal = RemoveInstallation(os, *checked_, logFile, nullptr, inUse);
    } else {
      ProgressWindow window(instance_, ToWide(Say(lang::TextKey::UninstallCaption)),
                            ToWide(Say(lang::TextKey::UninstallRemoving, checked_->title)), look_);
      removal = RemoveInstallation(os, *checked_, logFile, &window, inUse);
    }
    if (log_.IsOpen()) {
      for (const UndoneEntry& entry : UndoneEntries(removal.report)) log_.Write(UndoneLine(entry));
    }
    held.RestartClosed(sink);
    return removal.code;
  }

  UninstallExit ReportNoLog() {
    if (!line_.silent) Box(Say(lang::TextKey::UninstallNoLog), kNoLogBox);
    return UninstallExit::NoLog;
  }

  // The catalog's text of key, with the product's title for {title}.
  std::u16string Say(lang::TextKey key, const std::u16string& title = {}) const {
    return lang::TextOf(catalog_, key, {{"title", title}});
  }

  int Box(const std::u16string& text, UINT flags) {
    return MessageBoxW(nullptr, WidePtr(text), WidePtr(Say(lang::TextKey::UninstallCaption)),
                       flags | MB_SETFOREGROUND | BoxStyleOf(look_));
  }

  HINSTANCE instance_;
  CommandLine line_;
  LogFile log_;
  std::wstring logFile_;  // the absolute /LOG path, or empty
  lang::Catalog catalog_;  // the language it speaks (UninstallCatalog)
  LanguageLook look_;
  std::optional<CheckedLog> checked_;
};

// Split as the setup splits its own (program/command_line.h); an unclosed quote is
// unusable.
std::optional<CommandLine> ReadCommandLine() {
  const SplitCommandLine split =
      SplitArguments(ArgumentsAfterProgram(AsU16(std::wstring_view(GetCommandLineW()))));
  if (!split.closed) return std::nullopt;
  return ParseCommandLine(split.arguments);
}

}  // namespace
}  // namespace instkit::uninstaller

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: the installation folder and the temporary copy's
  // folder may hold planted ones (harden_process.h).
  instkit::HardenProcess();
  using namespace instkit::uninstaller;
  try {
    const std::optional<CommandLine> line = ReadCommandLine();
    if (!line) return ProcessCode(instkit::UninstallExit::BadCommandLine);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return Uninstaller(instance, *line, StartTickOf(GetCurrentProcess())).Run();
  } catch (...) {
    // Nothing here is expected to throw; should it, nothing further is removed.
    return ProcessCode(instkit::UninstallExit::Partly);
  }
}
