// Verbs that start the program under test, wait for its windows, and check how it ends
// and what any process showed meanwhile.

#include <chrono>
#include <thread>

#include "driver.h"
#include "system_state.h"
#include "wizard/control_ids.h"

namespace uidriver {

void Driver::StartProgram(const Args& a) {
  std::wstring error;
  main_ = nullptr;
  watch_.Restart();
  if (!target_.Start(a[1], Args(a.begin() + 2, a.end()), error)) throw Failure{error};
}

// The command a registry value holds, started as Windows starts it.
void Driver::StartRegisteredCommand(const Args& a) {
  std::wstring type, error;
  std::optional<std::wstring> command = ReadValue(a[1], a[2], type);
  if (!command || type != L"sz") throw Failure{L"a command in " + a[1] + L" " + Quote(a[2])};
  main_ = nullptr;
  watch_.Restart();
  if (!target_.StartCommandLine(*command, error)) throw Failure{error};
}

void Driver::WaitWindow(const Args& a) {
  if (a.size() == 2) {
    WaitForWindowOfClass(a[1]);
  } else {
    WaitForMainWindow();
  }
}

void Driver::WaitForMainWindow() {
  Poll(L"the main window (class " + std::wstring(instkit::wizard::kMainWindowClass) + L") to be shown",
       [&]() -> std::optional<std::wstring> {
         main_ = target_.FindMainWindow(instkit::wizard::kMainWindowClass);
         if (main_) return std::nullopt;
         if (!target_.Running()) return L"the program has ended";
         return L"no such window";
       });
}

// A window of another class, shown by any process (a program's helper process too).
void Driver::WaitForWindowOfClass(const std::wstring& className) {
  Poll(L"a window of class " + className + L" to be shown", [&]() -> std::optional<std::wstring> {
    main_ = FindVisibleWindow(className);
    if (main_) return std::nullopt;
    return L"no such window";
  });
}

// A window of the class with the caption has been shown since the last start (by any
// process, however briefly), with children of each of the texts given.
void Driver::ExpectWindowShown(const Args& a) {
  Poll(L"a window of class " + a[1] + L", caption " + Quote(a[2]) + L", shown since the start",
       [&]() -> std::optional<std::wstring> {
         std::wstring seen;
         for (const ShownWindow& w : watch_.Shown()) {
           bool all = w.className == a[1] && w.caption == a[2];
           for (size_t i = 3; i < a.size() && all; ++i) {
             bool found = false;
             for (const auto& [cls, text] : w.children) found = found || text == a[i];
             all = found;
           }
           if (all) return std::nullopt;
           seen += L"\n      " + w.className + L" " + Quote(w.caption) + L" with";
           for (const auto& [cls, text] : w.children) seen += L" " + cls + L" " + Quote(text);
         }
         return seen.empty() ? L"no window shown" : seen;
       });
}

// No window at all, in any process, since the last start.
void Driver::ExpectNothingShown(const Args&) {
  for (const ShownWindow& w : watch_.Shown())
    throw Failure{L"no window shown by any process\n    seen: " + w.className + L" " + Quote(w.caption) +
                  L" of process " + std::to_wstring(w.processId)};
}

void Driver::ExpectRunning(const Args& a) {
  std::this_thread::sleep_for(std::chrono::milliseconds(a.size() > 1 ? std::stoi(a[1]) : 700));
  if (!target_.Running()) throw Failure{L"the program should still run\n    seen: it has ended"};
  if (!main_ || !IsWindow(main_) || !IsWindowVisible(main_))
    throw Failure{L"the main window should still be open\n    seen: it is gone"};
}

void Driver::ExpectExit(const Args& a) {
  if (!target_.started()) throw Failure{L"no program started"};
  std::optional<DWORD> code = target_.WaitExit(timeoutMs_);
  if (!code) {
    std::wstring open;
    for (HWND w : target_.TopLevelWindows(true))
      open += L" " + ClassOf(w) + L" " + Quote(ReadText(w).value_or(L""));
    throw Failure{L"the program should end\n    seen: still running; visible windows:" +
                  (open.empty() ? L" none" : open)};
  }
  if (a.size() > 1 && std::to_wstring(*code) != a[1])
    throw Failure{L"exit code " + a[1] + L"\n    seen: " + std::to_wstring(*code)};
  main_ = nullptr;
}

// The program runs to its end without showing any window or box at any moment.
void Driver::ExpectHiddenExit(const Args& a) {
  if (!target_.started()) throw Failure{L"no program started"};
  const DWORD begin = GetTickCount();
  std::optional<DWORD> code;
  while (!(code = target_.WaitExit(20))) {
    for (HWND w : target_.TopLevelWindows(true))
      throw Failure{L"no window at all\n    seen: " + ClassOf(w) + L" " + Quote(ReadText(w).value_or(L""))};
    if (GetTickCount() - begin > timeoutMs_)
      throw Failure{L"the program should end\n    seen: still running"};
  }
  if (std::to_wstring(*code) != a[1])
    throw Failure{L"exit code " + a[1] + L"\n    seen: " + std::to_wstring(*code)};
  main_ = nullptr;
}

}  // namespace uidriver
