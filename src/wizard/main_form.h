#pragma once
// TMainForm: the one wizard window's behaviour. Its FormWindow builds the window from
// the tables of form_layout.h; TMainForm loads the package from the program's own
// "InstallData" resource, moves through the five pages of pages.h, answers the
// controls' events and, on page 3, runs the installation engine as its observer.
// Windows only.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/install.h"
#include "package/package.h"
#include "package/package_scope.h"
#include "program/exit_codes.h"
#include "program/setup_run.h"
#include "program/win32/log_file.h"
#include "lang/texts.h"
#include "wizard/form_window.h"
#include "wizard/logic/command_line.h"
#include "wizard/package_check_thread.h"

namespace instkit::wizard {

class TMainForm : public engine::InstallObserver, private FormHandler {
 public:
  TMainForm() = default;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;
  ~TMainForm() override;

  // The command line's switches fill the fields they name; log (which outlives the
  // form) receives the run's events; the window speaks the language of catalog (both
  // outlive the form). Called before Create.
  void Configure(const SetupSwitches& switches, LogFile& log, const lang::Catalog& catalog) {
    switches_ = switches;
    log_ = &log;
    catalog_ = &catalog;
  }
  // What the process returns once the window is gone: 0 installed, 1 failed, 2
  // cancelled or left, 4 damaged data.
  SetupExit Result() const { return result_; }

  // Creates the window (hidden) with every control and runs FormCreate. False when the
  // window itself cannot be created.
  bool Create(HINSTANCE instance);
  // Shows the window centred on the desktop, then runs FormShow.
  void Show(int showCommand);
  HWND Handle() const { return form_.Handle(); }

  // InstallObserver: how the engine reaches the window while it installs.
  void SetStep(const std::u16string& text) override;
  void SetProgress(std::uint32_t position) override;
  void ProcessMessages() override;
  bool CancelRequested() override { return cancelRequested_; }
  // The check box of page 4 takes the program's caption and first state.
  void OffersToStart(const std::u16string& file, const package::FinishRun& finish) override;

 private:
  // FormHandler: every message the form window leaves to the pages.
  std::optional<LRESULT> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Start-up.
  void FormCreate();
  void LoadPackage();
  void PackageRefused(const char* what);  // the box for damaged data; the window then closes
  void FormShow();

  // The package's full check, run on a worker thread from start-up on.
  enum class CheckState : std::uint8_t { Running, Passed, Failed };
  void CheckProgress(std::uint64_t compressedBytes);
  void CheckDone();
  void ActOnCheck();  // pages 0 to 2: the box and the end for a damaged package
  bool AwaitCheck();  // page 3: the check's progress until it ends; true when it passed
  void CheckPassed(const package::PackageCheck& check);
  void SetBodyRange();  // the bar's range: the package body's bytes

  // Pages and navigation.
  void ShowPanel(int page);
  void SetPage(std::uint8_t page);
  void RunInstallation();
  void ShowRunBox();  // page 4's check box, placed below the finish text, when a program is offered
  void NextBtnClick();
  void PrevBtnClick();
  void LicenseRBtnClick();
  void ExitBtnClick();
  bool FormCloseQuery();  // true: the window may close
  void Close();

  // Folder and free space.
  void InstallEditChange();
  void BrowseBtnClick();
  bool FreeSpaceTest();

  // Dispatches a control notification to the event its table row names.
  void OnCommand(int id, int code);

  std::wstring Text(lang::TextKey key) const;  // the catalog's text
  int ShowMessage(lang::TextKey text, lang::TextKey caption, UINT flags);  // owned by the window; the answer
  void ModalEnded();  // after a box or dialog of ShowMessage or BrowseBtnClick
  void KeepFocusReachable();

  HINSTANCE instance_ = nullptr;
  FormWindow form_;
  HWND lastFocus_ = nullptr;
  bool shown_ = false;

  const lang::Catalog* catalog_ = &lang::BuiltinEnglish();  // the language the window speaks
  std::uint8_t langIndex_ = 1;  // the package's per-language entries: 0 Russian, 1 any other
  std::span<const std::uint8_t> installData_;  // the compressed package, mapped with the module
  std::uint64_t bodyOffset_ = 0;               // BodyOffset
  bool loadFailed_ = false;                    // LoadFailed
  bool cancelRequested_ = false;               // CancelRequested
  int page_ = 0;                               // the window's Tag: the current page, 5 when closing
  SetupSwitches switches_;
  LogFile* log_ = nullptr;
  SetupExit result_ = SetupExit::Canceled;

  // The package's check behind the window.
  PackageCheckThread checkThread_;
  CheckState check_ = CheckState::Running;
  std::string checkFault_;
  std::uint64_t packageSize_ = 0;   // the inflated package's length, once checked
  std::uint64_t checkedBytes_ = 0;  // compressed bytes the check has read
  std::wstring startFolder_;        // the folder field as start-up filled it
  int modalDepth_ = 0;              // boxes and dialogs of this window now open
  bool checkDeferred_ = false;      // a failed check waits for the open box to close
  package::PackageScope scope_;     // whom the package is for (read with the header)
  SetupUpgrade upgrade_;            // the installed copy the passed check found, if any
  package::PackageBody body_;       // the passed check's body: the files the run replaces
  package::PackageHeader header_;   // the package's header as start-up read it
  std::u16string finishProgram_;    // the installed program the run offers to start, if any
  std::u16string finishArguments_;
};

}  // namespace instkit::wizard
