#pragma once
// The program under test: its process, its main window, its controls (by the wizard's
// control IDs) and the message boxes it shows.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace uidriver {

// The names a script uses for the wizard's controls, mapped to their IDs.
std::optional<int> ControlIdByName(const std::wstring& name);

struct MessageBoxView {
  HWND window = nullptr;
  HWND textControl = nullptr;  // the static that shows the text
  std::wstring text;
  std::wstring caption;
  std::wstring icon;                  // "warning", "error", "information", "question", "none", "unknown"
  std::wstring iconDetail;            // how each candidate icon compared
  std::vector<std::wstring> buttons;  // "ok", "cancel", "yes", "no", in ID order
  HWND owner = nullptr;
  std::wstring ownerClass;
};

class Target {
 public:
  Target() = default;
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Starts the program with the given arguments (each one quoted when it holds a blank;
  // the working directory is the program's folder). Returns false with error when
  // CreateProcessW fails or a program is still running.
  bool Start(const std::wstring& exe, const std::vector<std::wstring>& arguments, std::wstring& error);
  // Starts a command line as Windows runs a registered command (the program's path in
  // quotes, then its arguments), in the system folder.
  bool StartCommandLine(const std::wstring& commandLine, std::wstring& error);
  bool started() const { return process_ != nullptr; }
  // True while the process has not ended.
  bool Running() const;
  // Waits up to timeoutMs for the process to end; returns its exit code then.
  std::optional<DWORD> WaitExit(DWORD timeoutMs) const;
  // Ends a process still running when the script is over (our own child only).
  void Terminate();

  // The visible top-level window of our class in our process, or null.
  HWND FindMainWindow(const wchar_t* className) const;
  // Any top-level window (visible or not) of our process, for "nothing left open".
  std::vector<HWND> TopLevelWindows(bool visibleOnly) const;
  // The visible #32770 dialog of our process, or null.
  HWND FindMessageBox() const;
  MessageBoxView ReadMessageBox(HWND box) const;

  DWORD processId() const { return processId_; }

 private:
  bool Launch(const wchar_t* exe, std::wstring commandLine, const wchar_t* folder, std::wstring& error);

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

// The descendant of parent whose control ID is id, or null.
HWND FindControl(HWND parent, int id);
// The first descendant of parent of the window class, or null.
HWND FindControlOfClass(HWND parent, const std::wstring& className);
// A visible top-level window of the class in any process, or null.
HWND FindVisibleWindow(const std::wstring& className);
// WM_GETTEXT across processes, with a timeout so a busy target does not hang us.
std::optional<std::wstring> ReadText(HWND window);
std::wstring ClassOf(HWND window);
// The window's name as the standard accessibility proxy gives it to a screen reader
// (AccessibleObjectFromWindow with OBJID_CLIENT, then get_accName); nullopt when the
// proxy cannot be had or gives no name.
std::optional<std::wstring> AccessibleName(HWND window);

}  // namespace uidriver
