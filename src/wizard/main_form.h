#pragma once
// TMainForm: the one wizard window. It is built from the tables of form_layout.h, loads
// the package from the program's own "InstallData" resource, moves through the five
// pages and, on page 3, runs the installation engine as its observer. Windows only.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/install.h"
#include "wizard/form_layout.h"
#include "wizard/messages.h"

namespace instkit::wizard {

class TMainForm : public engine::InstallObserver {
 public:
  TMainForm() = default;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;
  ~TMainForm() override;

  // Registers the classes, creates the window (hidden) with every control and runs
  // FormCreate. False when the window itself cannot be created.
  bool Create(HINSTANCE instance);
  // Shows the window centred on the desktop, then runs FormShow.
  void Show(int showCommand);
  HWND Handle() const { return hwnd_; }

  // InstallObserver: how the engine reaches the window while it installs.
  void SetStep(const std::u16string& text) override;
  void SetProgress(std::uint32_t position) override;
  void ProcessMessages() override;
  bool CancelRequested() override { return cancelRequested_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Construction.
  void CreateControls();
  void ApplyTabOrder();
  void Layout();  // places every control and sets the fonts for the current DPI
  void CreateFonts();
  void DestroyFonts();
  HFONT FontFor(int id) const;
  // Sets a radio button's width: the table's, or wider up to PrevBtn when its caption in
  // the system's font needs it. Called again whenever its caption changes.
  void FitRadioButton(const ControlSpec& spec);
  int Scale(int value) const;

  // Start-up.
  void FormCreate();
  void ChooseLanguage();
  void ApplyEnglishCaptions();
  void LoadPackage();
  void FormShow();

  // Pages and navigation.
  void ShowPanel(int page);
  void SetPage(std::uint8_t page);
  void RunInstallation();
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

  // Helpers over controls.
  HWND Control(int id) const;
  std::wstring Text(int id) const;
  void SetText(int id, const std::wstring& text);
  void SetEditText(int id, const std::wstring& text);  // no change event when equal
  bool Visible(int id) const;
  void Enable(int id, bool enabled);
  void SetVisible(int id, bool visible);
  int ShowMessage(Msg text, Msg caption, UINT flags);  // owned by the window; returns the answer
  void KeepFocusReachable();

  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  HFONT formFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  HFONT memoFont_ = nullptr;
  HICON icon_ = nullptr;
  std::vector<std::uint8_t> iconBytes_;  // the package icon, remade when the DPI changes
  HWND lastFocus_ = nullptr;
  bool shown_ = false;

  std::uint8_t langIndex_ = 1;  // LangIndex: 0 Russian, 1 English
  MessageTable messages_;
  std::span<const std::uint8_t> installData_;  // the compressed package, mapped with the module
  std::uint64_t bodyOffset_ = 0;               // BodyOffset
  bool loadFailed_ = false;                    // LoadFailed
  bool cancelRequested_ = false;               // CancelRequested
  int page_ = 0;                               // the window's Tag: the current page, 5 when closing
};

}  // namespace instkit::wizard
