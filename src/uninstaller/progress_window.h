#pragma once
// The small window shown while the uninstaller removes: the product's title and a bar
// that moves per log entry (Windows only). The removal runs on the window's thread and
// lets the message queue run after every entry, so the window keeps answering.

#include <windows.h>

#include <string>

#include "engine/undo.h"
#include "program/win32/language_look.h"

namespace instkit::uninstaller {

class ProgressWindow final : public engine::UndoObserver {
 public:
  // Shows the window at once; `caption` on the title bar, `line` above the bar; mirrored
  // for a right-to-left language, in a font that has its script.
  ProgressWindow(HINSTANCE instance, const std::wstring& caption, const std::wstring& line,
                 const LanguageLook& look);
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetProgress(std::uint32_t done, std::uint32_t total) override;
  void ProcessMessages() override;
  HWND Handle() const { return window_; }

 private:
  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace instkit::uninstaller
