#pragma once
// Every top-level window any other process shows, noted the moment it appears: a
// program's helper (the uninstaller's temporary copy) may show a window that lives for
// a fraction of a second, and a silent run must show none at all, in any process.

#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace uidriver {

struct ShownWindow {
  HWND window = nullptr;
  DWORD processId = 0;
  std::wstring className;
  std::wstring caption;
  // The child windows as they were when it was first seen: class and text of each.
  std::vector<std::pair<std::wstring, std::wstring>> children;
};

class WindowWatch {
 public:
  WindowWatch();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Forgets what was noted; windows visible now are no news from here on.
  void Restart();
  // The windows shown since the last Restart, first seen first.
  std::vector<ShownWindow> Shown();

 private:
  void Look(bool quietly);

  std::mutex mutex_;
  std::set<HWND> visible_;  // windows already noted (or visible at the last Restart)
  std::vector<ShownWindow> shown_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace uidriver
