#include "window_watch.h"

#include <chrono>

namespace uidriver {
namespace {

// Read without sending the window a message: the window may belong to a program that is
// busy, or be gone a moment later.
std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  InternalGetWindowText(window, text, 512);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

}  // namespace

WindowWatch::WindowWatch() {
  Look(true);
  // Often enough to see a window that lives for a few hundredths of a second.
  thread_ = std::thread([this] {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      Look(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

WindowWatch::~WindowWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void WindowWatch::Restart() {
  {
    std::lock_guard lock(mutex_);
    shown_.clear();
  }
  Look(true);
}

std::vector<ShownWindow> WindowWatch::Shown() {
  Look(false);
  std::lock_guard lock(mutex_);
  return shown_;
}

void WindowWatch::Look(bool quietly) {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  std::lock_guard lock(mutex_);
  for (HWND window : all) {
    if (visible_.count(window) != 0 || !IsWindowVisible(window)) continue;
    visible_.insert(window);
    ShownWindow seen;
    seen.window = window;
    GetWindowThreadProcessId(window, &seen.processId);
    if (quietly || seen.processId == GetCurrentProcessId()) continue;
    seen.className = ClassName(window);
    seen.caption = TextOf(window);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      seen.children.emplace_back(ClassName(child), TextOf(child));
    shown_.push_back(std::move(seen));
  }
}

}  // namespace uidriver
