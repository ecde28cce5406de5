/*
 * Runs the shell's modal folder dialog and turns the picked item into a path. Two scope guards
 * surround the call: one holds the process's error mode for the whole function, the other keeps
 * the thread's other windows disabled only while the dialog is up. A context on the caller's stack
 * travels through lParam to the callback, which centres the dialog and selects the starting folder
 * once it is initialized.
 */
#include "wizard/browse_folder.h"

#include <shlobj.h>

#include <vector>

#include "platform/win32/callback_guard.h"

namespace instkit::wizard {

namespace {

using platform::win32::Guarded;

constexpr UINT kBrowseFlags = 0x8041;  // BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_SHAREABLE

// Disables every visible, enabled top-level window of this thread except the dialog's
// owner while it lives, and enables them again afterwards. The dialog disables its
// owner itself and enables it again before it goes, so the activation returns there.
class ThreadWindowsDisabled {
 public:
  explicit ThreadWindowsDisabled(HWND owner) {
    EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(&windows_));
    std::erase(windows_, owner);
    for (HWND w : windows_) EnableWindow(w, FALSE);
  }
  ~ThreadWindowsDisabled() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) EnableWindow(*it, TRUE);
  }
  ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
  ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

 private:
  static BOOL CALLBACK Collect(HWND w, LPARAM list) {
    // A window that cannot be listed stays as it is; the others are still collected.
    return Guarded(
        [&] {
          // Only windows that are enabled now are listed, so one that was already disabled is not
          // enabled by the destructor.
          if (IsWindowVisible(w) && IsWindowEnabled(w))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
          return TRUE;
        },
        [] { return TRUE; });
  }
  std::vector<HWND> windows_;
};

class CriticalErrorsSuppressed {
 public:
  // The error mode belongs to the whole process, so the old value is kept and put back.
  CriticalErrorsSuppressed() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~CriticalErrorsSuppressed() { SetErrorMode(previous_); }
  CriticalErrorsSuppressed(const CriticalErrorsSuppressed&) = delete;
  CriticalErrorsSuppressed& operator=(const CriticalErrorsSuppressed&) = delete;

 private:
  UINT previous_;
};

struct BrowseContext {
  HWND owner;
  const wchar_t* selection;  // null: nothing selected at first
};

void PlaceDialog(HWND dialog, const BrowseContext* context) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(context->owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    RECT rc;
    GetWindowRect(dialog, &rc);
    const RECT& area = monitor.rcWork;
    // Adding area.left matters on a second monitor: with a work area from -1920 to 0 and a dialog
    // 400 wide, x is -1920 + (1920 - 400) / 2 = -1160.
    const int x = area.left + ((area.right - area.left) - (rc.right - rc.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (rc.bottom - rc.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (context->selection) {
    // TRUE says that the selection is a path string, not an item list.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(context->selection));
  }
}

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    Guarded([&] { PlaceDialog(dialog, reinterpret_cast<const BrowseContext*>(data)); }, [] {});
  }
  return 0;
}

bool FolderExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool BrowseForFolder(HWND owner, const std::wstring& title, const std::wstring& initial,
                     std::wstring& chosen) {
  CriticalErrorsSuppressed errorMode;
  BrowseContext context{owner, FolderExists(initial) ? initial.c_str() : nullptr};

  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.lpszTitle = title.c_str();
  info.ulFlags = kBrowseFlags;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&context);

  PIDLIST_ABSOLUTE item;
  {
    ThreadWindowsDisabled disabled(owner);
    item = SHBrowseForFolderW(&info);
  }
  if (!item) return false;
  wchar_t path[MAX_PATH] = {};
  const bool hasPath = SHGetPathFromIDListW(item, path) != FALSE;
  // The item is the caller's to free, and freeing it before the check covers both outcomes.
  CoTaskMemFree(item);
  if (!hasPath) return false;
  chosen = path;
  return true;
}

}  // namespace instkit::wizard
