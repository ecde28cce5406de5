// uidriver: walks the setup wizard from a script of commands and checks what it shows
// and what it leaves on the machine. Usage:
//   uidriver.exe [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT
// Every command either succeeds or stops the run with what was expected and what was
// seen; the exit status is 0 only when every command succeeded. The log file receives
// the same lines as standard output and ends with "RESULT PASS" or "RESULT FAIL", for
// callers that cannot see the exit status (a program started by Wine's desktop).

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen.h"
#include "script.h"
#include "system_state.h"
#include "target.h"
#include "window_watch.h"
#include "wizard/control_ids.h"

namespace uidriver {
namespace {

using Args = std::vector<std::wstring>;
// A check returns nothing on success, or what it saw.
using Check = std::function<std::optional<std::wstring>()>;

struct Failure {
  std::wstring message;
};

class Driver {
 public:
  Driver(std::map<std::wstring, std::wstring> vars, std::wstring shots, FILE* log)
      : vars_(std::move(vars)), shots_(std::move(shots)), log_(log) {}
  ~Driver() { target_.Terminate(); }

  int Run(const std::vector<ScriptLine>& lines, const std::wstring& scriptName);

 private:
  void Print(const std::wstring& text);
  void Execute(const Args& args);
  void Need(const Args& args, size_t count, const wchar_t* usage);
  // Retries check until it passes or the timeout ends; then fails with what was seen.
  void Poll(const std::wstring& what, const Check& check);
  HWND Main();
  HWND Control(const std::wstring& name);
  bool YesNo(const std::wstring& word);
  void Screenshot(const std::wstring& name, bool wholeDesktop);
  void AnswerBox(HWND box, const std::wstring& answer, const MessageBoxView& view);
  void SendKeys(const std::vector<WORD>& keys);
  void MouseClick(POINT screenPoint);

  std::map<std::wstring, std::wstring> vars_;
  std::wstring shots_;
  FILE* log_;
  Target target_;
  WindowWatch watch_;
  HWND main_ = nullptr;
  HWND pendingBox_ = nullptr;
  DWORD timeoutMs_ = 15000;
  int lastPosition_ = -1;
  std::map<std::wstring, std::vector<std::wstring>> snapshots_;
};

// What a snapshot covers: drive C: and both registry hives a product writes to, less
// what Wine rewrites on its own (its system folder, the display driver's keys, the
// system parameters it keeps for the session).
std::vector<std::wstring> MachineSnapshot() {
  return TakeSnapshot({L"C:\\"}, {L"HKLM", L"HKCU"},
                      {L"C:\\windows\\", L"\\Control\\Video\\", L"[DriverDateData]",
                       L"HKCU\\Software\\Wine\\Temporary System Parameters"});
}

void Driver::Print(const std::wstring& text) {
  std::string line = ToUtf8(text) + "\n";
  fputs(line.c_str(), stdout);
  fflush(stdout);
  if (log_) {
    fputs(line.c_str(), log_);
    fflush(log_);
  }
}

void Driver::Need(const Args& args, size_t count, const wchar_t* usage) {
  if (args.size() != count) throw Failure{std::wstring(L"usage: ") + usage};
}

void Driver::Poll(const std::wstring& what, const Check& check) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  std::optional<std::wstring> seen;
  for (;;) {
    seen = check();
    if (!seen) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw Failure{what + L"\n    seen: " + *seen};
}

HWND Driver::Main() {
  if (main_ && IsWindow(main_)) return main_;
  throw Failure{L"no main window (missing wait-window, or the window has closed)"};
}

HWND Driver::Control(const std::wstring& name) {
  // The box left open by expect-box ... leave, and its text.
  if (name == L"box" || name == L"box-text") {
    if (!pendingBox_ || !IsWindow(pendingBox_)) throw Failure{L"no box left open by expect-box ... leave"};
    if (name == L"box") return pendingBox_;
    HWND text = target_.ReadMessageBox(pendingBox_).textControl;
    if (!text) throw Failure{L"the box has no text"};
    return text;
  }
  // "class:NAME": the first control of that window class, for windows other than the
  // wizard's (the uninstaller's progress window has no control IDs).
  if (name.rfind(L"class:", 0) == 0) {
    HWND control = FindControlOfClass(Main(), name.substr(6));
    if (!control) throw Failure{L"no control of class " + name.substr(6) + L" in the window"};
    return control;
  }
  std::optional<int> id = ControlIdByName(name);
  if (!id) throw Failure{L"unknown control name " + name};
  HWND control = FindControl(Main(), *id);
  if (!control)
    throw Failure{L"control " + name + L" (ID " + std::to_wstring(*id) + L") not found in the window"};
  return control;
}

bool Driver::YesNo(const std::wstring& word) {
  if (word == L"yes") return true;
  if (word == L"no") return false;
  throw Failure{L"expected yes or no, got " + word};
}

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring Join(const std::vector<std::wstring>& parts, const wchar_t* separator) {
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : L"") + parts[i];
  return out;
}

void Driver::Screenshot(const std::wstring& name, bool wholeDesktop) {
  if (shots_.empty()) throw Failure{L"screenshot: no shot folder given (-s)"};
  RECT rect;
  if (wholeDesktop || !main_ || !IsWindow(main_)) {
    rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  } else {
    GetWindowRect(main_, &rect);
  }
  // Let pending paints land before the pixels are read.
  if (main_ && IsWindow(main_)) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Image image;
  if (!CaptureScreen(rect, image)) throw Failure{L"screenshot: the screen cannot be read"};
  std::wstring path = shots_ + L"\\" + name + L".png";
  if (!WritePng(path, image)) throw Failure{L"screenshot: cannot write " + path};
  Print(L"    screenshot " + path);
}

void Driver::AnswerBox(HWND box, const std::wstring& answer, const MessageBoxView& view) {
  int id = answer == L"ok" ? IDOK : answer == L"yes" ? IDYES : answer == L"no" ? IDNO : 0;
  if (!id) throw Failure{L"unknown answer " + answer + L" (ok, yes, no)"};
  HWND button = GetDlgItem(box, id);
  if (!button || !IsWindowVisible(button))
    throw Failure{L"the box has no " + answer + L" button; buttons: " + Join(view.buttons, L",")};
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  Poll(L"the box to close after " + answer, [&]() -> std::optional<std::wstring> {
    if (IsWindow(box) && IsWindowVisible(box)) return L"the box is still open";
    return std::nullopt;
  });
}

void Driver::SendKeys(const std::vector<WORD>& keys) {
  SetForegroundWindow(Main());
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    inputs.push_back(in);
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Driver::MouseClick(POINT p) {
  SetForegroundWindow(Main());
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = static_cast<LONG>((p.x * 65535LL + w / 2) / (w - 1));
    i.mi.dy = static_cast<LONG>((p.y * 65535LL + h / 2) / (h - 1));
  }
  // Every event carries the point: under Wine a pointer move can be overtaken by a late
  // motion report of the X server that puts the pointer back where the last click left
  // it, and a button pressed there (on another window's close box, say) clicks the wrong
  // thing.
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  // Paced like a hand: the window gets to see the pointer arrive and the button go down
  // before it comes up. The button goes down only once the pointer is seen at the point.
  SendInput(1, &in[0], sizeof(INPUT));
  auto text = [](POINT q) { return std::to_wstring(q.x) + L"," + std::to_wstring(q.y); };
  Poll(L"the pointer at " + text(p), [&]() -> std::optional<std::wstring> {
    POINT at{};
    GetCursorPos(&at);
    if (at.x == p.x && at.y == p.y) return std::nullopt;
    SendInput(1, &in[0], sizeof(INPUT));
    return text(at);
  });
  Sleep(60);
  for (INPUT* i : {&in[1], &in[2]}) {
    SendInput(1, i, sizeof(INPUT));
    Sleep(60);
  }
}

void Driver::Execute(const Args& a) {
  const std::wstring& cmd = a[0];
  if (cmd == L"set") {
    Need(a, 3, L"set NAME VALUE");
    vars_[a[1]] = a[2];
  } else if (cmd == L"timeout") {
    Need(a, 2, L"timeout SECONDS");
    timeoutMs_ = static_cast<DWORD>(std::stod(a[1]) * 1000);
  } else if (cmd == L"echo") {
    Args rest(a.begin() + 1, a.end());
    Print(L"    " + Join(rest, L" "));
  } else if (cmd == L"sleep") {
    Need(a, 2, L"sleep MILLISECONDS");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a[1])));
  } else if (cmd == L"start") {
    if (a.size() < 2) throw Failure{L"usage: start EXE [ARGUMENT...]"};
    std::wstring error;
    main_ = nullptr;
    watch_.Restart();
    if (!target_.Start(a[1], Args(a.begin() + 2, a.end()), error)) throw Failure{error};
  } else if (cmd == L"wait-window" && a.size() == 2) {
    // A window of another class, shown by any process (a program's helper process too).
    Poll(L"a window of class " + a[1] + L" to be shown", [&]() -> std::optional<std::wstring> {
      main_ = FindVisibleWindow(a[1]);
      if (main_) return std::nullopt;
      return L"no such window";
    });
  } else if (cmd == L"expect-window-shown") {
    // A window of the class with the caption has been shown since the last start (by
    // any process, however briefly), with children of each of the texts given.
    if (a.size() < 3) throw Failure{L"usage: expect-window-shown CLASS CAPTION [CHILD-TEXT...]"};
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
  } else if (cmd == L"start-command") {
    // The command a registry value holds, started as Windows starts it.
    Need(a, 3, L"start-command KEY VALUE");
    std::wstring type, error;
    std::optional<std::wstring> command = ReadValue(a[1], a[2], type);
    if (!command || type != L"sz") throw Failure{L"a command in " + a[1] + L" " + Quote(a[2])};
    main_ = nullptr;
    watch_.Restart();
    if (!target_.StartCommandLine(*command, error)) throw Failure{error};
  } else if (cmd == L"snapshot") {
    Need(a, 2, L"snapshot NAME");
    snapshots_[a[1]] = MachineSnapshot();
    Print(L"    " + std::to_wstring(snapshots_[a[1]].size()) + L" files, folders, keys and values");
  } else if (cmd == L"expect-snapshot") {
    // The machine as it was at the snapshot, file by file and value by value. Programs
    // that end a moment after the one the scenario waited for get the timeout to finish.
    Need(a, 2, L"expect-snapshot NAME");
    auto found = snapshots_.find(a[1]);
    if (found == snapshots_.end()) throw Failure{L"no snapshot named " + a[1]};
    Poll(L"the machine as at snapshot " + a[1], [&]() -> std::optional<std::wstring> {
      std::vector<std::wstring> difference = SnapshotDifference(found->second, MachineSnapshot(), 40);
      if (difference.empty()) return std::nullopt;
      return L"\n      " + Join(difference, L"\n      ");
    });
  } else if (cmd == L"expect-nothing-shown") {
    // No window at all, in any process, since the last start.
    Need(a, 1, L"expect-nothing-shown");
    for (const ShownWindow& w : watch_.Shown())
      throw Failure{L"no window shown by any process\n    seen: " + w.className + L" " + Quote(w.caption) +
                    L" of process " + std::to_wstring(w.processId)};
  } else if (cmd == L"wait-window") {
    Need(a, 1, L"wait-window [CLASS]");
    Poll(L"the main window (class " + std::wstring(instkit::wizard::kMainWindowClass) + L") to be shown",
         [&]() -> std::optional<std::wstring> {
           main_ = target_.FindMainWindow(instkit::wizard::kMainWindowClass);
           if (main_) return std::nullopt;
           if (!target_.Running()) return L"the program has ended";
           return L"no such window";
         });
  } else if (cmd == L"expect-caption") {
    Need(a, 2, L"expect-caption TEXT");
    Poll(L"window caption " + Quote(a[1]), [&]() -> std::optional<std::wstring> {
      std::wstring seen = ReadText(Main()).value_or(L"<unreadable>");
      if (seen == a[1]) return std::nullopt;
      return Quote(seen);
    });
  } else if (cmd == L"expect-page") {
    Need(a, 2, L"expect-page N");
    const wchar_t* panels[] = {L"Pnl0", L"Pnl1", L"Pnl2", L"Pnl3", L"Pnl4"};
    Poll(L"page " + a[1] + L" (only Pnl" + a[1] + L" shown)", [&]() -> std::optional<std::wstring> {
      std::wstring shown;
      for (const wchar_t* p : panels)
        if (GetWindowLongW(Control(p), GWL_STYLE) & WS_VISIBLE)
          shown += std::wstring(shown.empty() ? L"" : L",") + p;
      if (shown == L"Pnl" + a[1]) return std::nullopt;
      return L"shown panels: " + (shown.empty() ? L"none" : shown);
    });
  } else if (cmd == L"expect-text") {
    Need(a, 3, L"expect-text CONTROL TEXT");
    Poll(a[1] + L" reads " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
      std::wstring seen = ReadText(Control(a[1])).value_or(L"<unreadable>");
      if (seen == a[2]) return std::nullopt;
      return Quote(seen);
    });
  } else if (cmd == L"expect-text-contains") {
    Need(a, 3, L"expect-text-contains CONTROL TEXT");
    Poll(a[1] + L" contains " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
      std::wstring seen = ReadText(Control(a[1])).value_or(L"<unreadable>");
      if (seen.find(a[2]) != std::wstring::npos) return std::nullopt;
      return Quote(seen);
    });
  } else if (cmd == L"expect-enabled" || cmd == L"expect-shown" || cmd == L"expect-checked") {
    Need(a, 3, L"expect-enabled|expect-shown|expect-checked CONTROL yes|no");
    bool want = YesNo(a[2]);
    Poll(a[1] + L" " + cmd.substr(7) + L": " + a[2], [&]() -> std::optional<std::wstring> {
      HWND c = Control(a[1]);
      bool seen = cmd == L"expect-enabled" ? IsWindowEnabled(c) != 0
                  : cmd == L"expect-shown" ? (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0
                                           : SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (seen == want) return std::nullopt;
      return seen ? L"yes" : L"no";
    });
  } else if (cmd == L"expect-focus") {
    Need(a, 2, L"expect-focus CONTROL");
    Poll(L"keyboard focus in " + a[1], [&]() -> std::optional<std::wstring> {
      HWND want = Control(a[1]);
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      if (!GetGUIThreadInfo(GetWindowThreadProcessId(Main(), nullptr), &info)) return L"no thread info";
      if (info.hwndFocus == want || (info.hwndFocus && IsChild(want, info.hwndFocus))) return std::nullopt;
      if (!info.hwndFocus) return L"focus nowhere";
      return L"focus in control ID " + std::to_wstring(GetDlgCtrlID(info.hwndFocus)) + L" (" +
             ClassOf(info.hwndFocus) + L")";
    });
  } else if (cmd == L"expect-name") {
    // The name a screen reader announces: the standard accessibility proxy's, which
    // takes an edit's or a bar's name from the static text just before it in z-order.
    Need(a, 3, L"expect-name CONTROL TEXT");
    Poll(a[1] + L" is named " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
      std::optional<std::wstring> seen = AccessibleName(Control(a[1]));
      if (!seen) return L"no name from the accessibility proxy";
      if (*seen == a[2]) return std::nullopt;
      return Quote(*seen);
    });
  } else if (cmd == L"expect-range") {
    Need(a, 4, L"expect-range CONTROL LOW HIGH");
    Poll(a[1] + L" range " + a[2] + L".." + a[3], [&]() -> std::optional<std::wstring> {
      HWND c = Control(a[1]);
      auto low = static_cast<int>(SendMessageW(c, PBM_GETRANGE, TRUE, 0));
      auto high = static_cast<int>(SendMessageW(c, PBM_GETRANGE, FALSE, 0));
      // "*" accepts any positive maximum, for packages whose body size the script does not know.
      bool highOk = a[3] == L"*" ? high > 0 : std::to_wstring(high) == a[3];
      if (std::to_wstring(low) == a[2] && highOk) return std::nullopt;
      return std::to_wstring(low) + L".." + std::to_wstring(high);
    });
  } else if (cmd == L"expect-position") {
    Need(a, 3, L"expect-position CONTROL VALUE|max");
    Poll(a[1] + L" position " + a[2], [&]() -> std::optional<std::wstring> {
      HWND c = Control(a[1]);
      auto pos = static_cast<int>(SendMessageW(c, PBM_GETPOS, 0, 0));
      auto high = static_cast<int>(SendMessageW(c, PBM_GETRANGE, FALSE, 0));
      std::wstring want = a[2] == L"max" ? std::to_wstring(high) : a[2];
      if (std::to_wstring(pos) == want) return std::nullopt;
      return std::to_wstring(pos) + L" of " + std::to_wstring(high);
    });
  } else if (cmd == L"expect-progress-advances") {
    Need(a, 2, L"expect-progress-advances CONTROL");
    int from = static_cast<int>(SendMessageW(Control(a[1]), PBM_GETPOS, 0, 0));
    Poll(a[1] + L" to move past " + std::to_wstring(from), [&]() -> std::optional<std::wstring> {
      int pos = static_cast<int>(SendMessageW(Control(a[1]), PBM_GETPOS, 0, 0));
      if (pos > from) return std::nullopt;
      return L"position " + std::to_wstring(pos);
    });
  } else if (cmd == L"expect-free") {
    Need(a, 3, L"expect-free CONTROL DRIVE|none");
    // Other programs write to the same disk meanwhile, so the figure may differ from
    // ours by a little; the format and the order of magnitude are what is checked.
    Poll(a[1] + L" shows the free space of " + a[2], [&]() -> std::optional<std::wstring> {
      std::wstring seen = ReadText(Control(a[1])).value_or(L"");
      if (a[2] == L"none") return seen == L"0 Kb" ? std::nullopt : std::optional<std::wstring>(Quote(seen));
      std::optional<unsigned long long> free = FreeBytes(a[2]);
      if (!free) return L"the driver cannot read the free space of " + a[2];
      unsigned long long want = *free / 1024;
      size_t blank = seen.find(L' ');
      if (blank == std::wstring::npos || seen.substr(blank) != L" Kb")
        return Quote(seen) + L", about " + std::to_wstring(want) + L" Kb wanted";
      unsigned long long number = std::wcstoull(seen.c_str(), nullptr, 10);
      unsigned long long slack = want / 100 + 64;
      if (number + slack >= want && number <= want + slack) return std::nullopt;
      return Quote(seen) + L", about " + std::to_wstring(want) + L" Kb wanted";
    });
  } else if (cmd == L"click") {
    Need(a, 2, L"click CONTROL");
    PostMessageW(Control(a[1]), BM_CLICK, 0, 0);
  } else if (cmd == L"mouse-click") {
    Need(a, 2, L"mouse-click CONTROL");
    RECT r;
    GetWindowRect(Control(a[1]), &r);
    MouseClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  } else if (cmd == L"set-text") {
    Need(a, 3, L"set-text CONTROL TEXT");
    HWND c = Control(a[1]);
    DWORD_PTR ignored;
    SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    std::wstring seen = ReadText(c).value_or(L"<unreadable>");
    if (seen != a[2])
      throw Failure{a[1] + L" should read " + Quote(a[2]) + L" after WM_SETTEXT\n    seen: " + Quote(seen)};
  } else if (cmd == L"type") {
    Need(a, 3, L"type CONTROL TEXT");
    HWND c = Control(a[1]);
    std::wstring before = ReadText(c).value_or(L"");
    SendMessageW(c, EM_SETSEL, before.size(), before.size());
    for (wchar_t ch : a[2]) PostMessageW(c, WM_CHAR, ch, 1);
    Poll(a[1] + L" reads " + Quote(before + a[2]) + L" after typing", [&]() -> std::optional<std::wstring> {
      std::wstring seen = ReadText(c).value_or(L"<unreadable>");
      if (seen == before + a[2]) return std::nullopt;
      return Quote(seen);
    });
  } else if (cmd == L"press") {
    Need(a, 2, L"press enter|escape|alt+f4|tab|shift+tab|space|up|down");
    static const std::map<std::wstring, std::vector<WORD>> keys = {
        {L"enter", {VK_RETURN}}, {L"escape", {VK_ESCAPE}},         {L"alt+f4", {VK_MENU, VK_F4}},
        {L"tab", {VK_TAB}},      {L"shift+tab", {VK_SHIFT, VK_TAB}}, {L"space", {VK_SPACE}},
        {L"up", {VK_UP}},        {L"down", {VK_DOWN}},
    };
    auto found = keys.find(a[1]);
    if (found == keys.end()) throw Failure{L"unknown key " + a[1]};
    SendKeys(found->second);
  } else if (cmd == L"close") {
    Need(a, 1, L"close");
    PostMessageW(Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (cmd == L"close-message") {
    Need(a, 1, L"close-message");
    PostMessageW(Main(), WM_CLOSE, 0, 0);
  } else if (cmd == L"click-close-box") {
    Need(a, 1, L"click-close-box");
    // Find the close box the way the mouse would: ask the window what lies under each
    // point of its title bar.
    RECT r;
    GetWindowRect(Main(), &r);
    std::optional<POINT> hit;
    for (int y = r.top + 2; y < r.top + 60 && !hit; y += 2)
      for (int x = r.right - 2; x > r.right - 120 && !hit; x -= 2) {
        DWORD_PTR code = 0;
        SendMessageTimeoutW(Main(), WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &code);
        if (code == HTCLOSE) hit = POINT{x - 3, y + 3};
      }
    if (!hit) throw Failure{L"no close box found in the title bar"};
    // Under Wine a synthetic click on the close box is now and then lost before the
    // window sees it (nothing at all happens). A click that arrived either closes the
    // window or brings a box up, so the click is repeated, visibly, only while neither
    // has happened; a window that ignores its close box still fails the scenario.
    for (int attempt = 1;; ++attempt) {
      MouseClick(*hit);
      bool seen = false;
      for (int i = 0; i < 40 && !seen; ++i) {
        Sleep(50);
        seen = !target_.Running() || !IsWindow(main_) || target_.FindMessageBox() != nullptr;
      }
      if (seen || attempt == 3) break;
      Print(L"    (the click on the close box had no effect; clicking again)");
    }
  } else if (cmd == L"expect-box") {
    // "unowned" at the end: a box shown before there is any window, owned by none.
    const bool unowned = a.size() == 7 && a[6] == L"unowned";
    if (a.size() != 6 && !unowned)
      throw Failure{L"usage: expect-box TEXT CAPTION ICON BUTTONS ANSWER [unowned] (BUTTONS ok|yes,no; "
                    L"ANSWER ok|yes|no|leave)"};
    MessageBoxView view;
    Poll(L"message box " + Quote(a[1]) + L", caption " + Quote(a[2]) + L", icon " + a[3] + L", buttons " +
             a[4] + L", owned by the main window",
         [&]() -> std::optional<std::wstring> {
           HWND box = target_.FindMessageBox();
           if (!box) return target_.Running() ? L"no message box" : L"no message box; the program has ended";
           view = target_.ReadMessageBox(box);
           bool ownerOk = unowned ? view.owner == nullptr : view.ownerClass == instkit::wizard::kMainWindowClass;
           // "*" as the text or the caption accepts any (for walks that check no texts).
           bool textOk = a[1] == L"*" || view.text == a[1];
           bool captionOk = a[2] == L"*" || view.caption == a[2];
           if (textOk && captionOk && view.icon == a[3] && Join(view.buttons, L",") == a[4] && ownerOk)
             return std::nullopt;
           return L"box " + Quote(view.text) + L", caption " + Quote(view.caption) + L", icon " + view.icon +
                  L" (" + view.iconDetail + L"), buttons " + Join(view.buttons, L",") + L", owner " +
                  (view.owner ? L"class " + view.ownerClass : L"none");
         });
    if (a[5] == L"leave") {
      pendingBox_ = view.window;
    } else {
      AnswerBox(view.window, a[5], view);
    }
  } else if (cmd == L"answer-box") {
    Need(a, 2, L"answer-box ok|yes|no");
    if (!pendingBox_ || !IsWindow(pendingBox_)) throw Failure{L"no box left open by expect-box ... leave"};
    AnswerBox(pendingBox_, a[1], target_.ReadMessageBox(pendingBox_));
    pendingBox_ = nullptr;
  } else if (cmd == L"move-box") {
    // Moves the box left open by expect-box ... leave, e.g. off the window before a screenshot.
    Need(a, 3, L"move-box X Y");
    if (!pendingBox_ || !IsWindow(pendingBox_)) throw Failure{L"no box left open by expect-box ... leave"};
    SetWindowPos(pendingBox_, nullptr, std::stoi(a[1]), std::stoi(a[2]), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else if (cmd == L"expect-no-box") {
    // A box would come within the settle time if it came at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(a.size() > 1 ? std::stoi(a[1]) : 700));
    if (HWND box = target_.FindMessageBox()) {
      MessageBoxView view = target_.ReadMessageBox(box);
      throw Failure{L"no message box expected\n    seen: " + Quote(view.text) + L", caption " +
                    Quote(view.caption)};
    }
  } else if (cmd == L"expect-running") {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.size() > 1 ? std::stoi(a[1]) : 700));
    if (!target_.Running()) throw Failure{L"the program should still run\n    seen: it has ended"};
    if (!main_ || !IsWindow(main_) || !IsWindowVisible(main_))
      throw Failure{L"the main window should still be open\n    seen: it is gone"};
  } else if (cmd == L"expect-exit") {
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
  } else if (cmd == L"expect-exit-hidden") {
    // The program runs to its end without showing any window or box at any moment.
    Need(a, 2, L"expect-exit-hidden CODE");
    if (!target_.started()) throw Failure{L"no program started"};
    const DWORD begin = GetTickCount();
    std::optional<DWORD> code;
    while (!(code = target_.WaitExit(20))) {
      for (HWND w : target_.TopLevelWindows(true))
        throw Failure{L"no window at all\n    seen: " + ClassOf(w) + L" " + Quote(ReadText(w).value_or(L""))};
      if (GetTickCount() - begin > timeoutMs_) throw Failure{L"the program should end\n    seen: still running"};
    }
    if (std::to_wstring(*code) != a[1]) throw Failure{L"exit code " + a[1] + L"\n    seen: " + std::to_wstring(*code)};
    main_ = nullptr;
  } else if (cmd == L"expect-file-has" || cmd == L"expect-file-lacks") {
    // A UTF-8 text file (a log) that holds, or does not hold, the text.
    Need(a, 3, L"expect-file-has|expect-file-lacks PATH TEXT");
    const std::optional<std::string> contents = ReadBytes(a[1]);
    if (!contents) throw Failure{L"file " + a[1] + L" should exist\n    seen: missing"};
    const bool has = contents->find(ToUtf8(a[2])) != std::string::npos;
    if (has != (cmd == L"expect-file-has"))
      throw Failure{L"file " + a[1] + (has ? L" without " : L" with ") + Quote(a[2]) + L"\n    seen:\n" +
                    FromUtf8(*contents)};
  } else if (cmd == L"screenshot") {
    if (a.size() != 2 && a.size() != 3) throw Failure{L"usage: screenshot NAME [desktop]"};
    Screenshot(a[1], a.size() == 3 && a[2] == L"desktop");
  } else if (cmd == L"expect-file") {
    if (a.size() != 2 && a.size() != 3) throw Failure{L"usage: expect-file PATH [SIZE]"};
    if (!FileExists(a[1])) throw Failure{L"file " + a[1] + L" should exist\n    seen: missing"};
    if (a.size() == 3 && std::to_wstring(FileSize(a[1]).value_or(0)) != a[2])
      throw Failure{L"file " + a[1] + L" of " + a[2] + L" bytes\n    seen: " +
                    std::to_wstring(FileSize(a[1]).value_or(0))};
  } else if (cmd == L"expect-same-file") {
    Need(a, 3, L"expect-same-file PATH REFERENCE");
    std::wstring why;
    if (!SameContents(a[1], a[2], why))
      throw Failure{L"file " + a[1] + L" equal to " + a[2] + L"\n    seen: " + why};
  } else if (cmd == L"expect-no-file") {
    Need(a, 2, L"expect-no-file PATH");
    if (GetFileAttributesW(a[1].c_str()) != INVALID_FILE_ATTRIBUTES)
      throw Failure{L"nothing at " + a[1] + L"\n    seen: it exists"};
  } else if (cmd == L"expect-dir") {
    Need(a, 2, L"expect-dir PATH");
    if (!DirectoryExists(a[1])) throw Failure{L"folder " + a[1] + L" should exist\n    seen: missing"};
  } else if (cmd == L"expect-no-dir") {
    Need(a, 2, L"expect-no-dir PATH");
    if (GetFileAttributesW(a[1].c_str()) != INVALID_FILE_ATTRIBUTES)
      throw Failure{L"no folder " + a[1] + L"\n    seen: it exists"};
  } else if (cmd == L"expect-link") {
    Need(a, 3, L"expect-link LNKFILE TARGET");
    std::optional<std::wstring> target = LinkTarget(a[1]);
    // A folder target may come back with or without its final backslash.
    auto trim = [](std::wstring p) {
      if (p.size() > 3 && p.back() == L'\\') p.pop_back();
      return p;
    };
    if (!target || _wcsicmp(trim(*target).c_str(), trim(a[2]).c_str()) != 0)
      throw Failure{L"shortcut " + a[1] + L" pointing at " + a[2] + L"\n    seen: " +
                    (target ? Quote(*target) : L"no readable shortcut")};
  } else if (cmd == L"expect-key" || cmd == L"expect-no-key") {
    Need(a, 2, L"expect-key|expect-no-key KEY");
    bool want = cmd == L"expect-key";
    if (KeyExists(a[1]) != want)
      throw Failure{L"registry key " + a[1] +
                    (want ? L" should exist\n    seen: missing" : L" should not exist\n    seen: it exists")};
  } else if (cmd == L"expect-reg") {
    Need(a, 5, L"expect-reg KEY NAME TYPE DATA");
    std::wstring type;
    std::optional<std::wstring> data = ReadValue(a[1], a[2], type);
    if (!data || type != a[3] || *data != a[4])
      throw Failure{L"registry value " + a[1] + L" " + Quote(a[2]) + L" = " + a[3] + L" " + Quote(a[4]) +
                    L"\n    seen: " + (data ? type + L" " + Quote(*data) : L"missing")};
  } else if (cmd == L"remove") {
    Need(a, 2, L"remove PATH");
    if (!RemovePath(a[1])) throw Failure{L"cannot remove " + a[1]};
  } else if (cmd == L"remove-key") {
    Need(a, 2, L"remove-key KEY");
    if (!RemoveKey(a[1])) throw Failure{L"cannot remove registry key " + a[1]};
  } else if (cmd == L"make-key") {
    Need(a, 2, L"make-key KEY");
    HKEY root, key;
    std::wstring subkey;
    if (!ParseKeyPath(a[1], root, subkey) ||
        RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      throw Failure{L"cannot create registry key " + a[1]};
    RegCloseKey(key);
  } else if (cmd == L"make-file") {
    Need(a, 2, L"make-file PATH");
    if (!MakeFile(a[1])) throw Failure{L"cannot create " + a[1]};
  } else {
    throw Failure{L"unknown command " + cmd};
  }
}

int Driver::Run(const std::vector<ScriptLine>& lines, const std::wstring& scriptName) {
  for (const ScriptLine& line : lines) {
    Args args;
    try {
      for (const std::wstring& word : line.words) {
        std::wstring expanded, error;
        if (!ExpandVariables(word, vars_, expanded, error)) throw Failure{error};
        args.push_back(expanded);
      }
      Print(L"[" + scriptName + L":" + std::to_wstring(line.number) + L"] " + line.text);
      if (!args.empty() && args[0] == L"include") {
        // Shared definitions (the texts of one language) live in their own scripts.
        if (args.size() != 2) throw Failure{L"usage: include SCRIPT"};
        std::vector<ScriptLine> included;
        std::wstring error;
        if (!ReadScript(args[1], included, error)) throw Failure{error};
        size_t slash = args[1].find_last_of(L"\\/");
        int status = Run(included, slash == std::wstring::npos ? args[1] : args[1].substr(slash + 1));
        if (status != 0) return status;
        continue;
      }
      Execute(args);
    } catch (const Failure& failure) {
      Print(L"FAILED at " + scriptName + L":" + std::to_wstring(line.number) + L": " + line.text +
            L"\n    expected: " + failure.message);
      if (!shots_.empty()) {
        try {
          Screenshot(L"FAILED-line" + std::to_wstring(line.number), true);
        } catch (const Failure&) {
        }
      }
      return 1;
    } catch (const std::exception& e) {
      Print(L"FAILED at " + scriptName + L":" + std::to_wstring(line.number) + L": " + FromUtf8(e.what()));
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace uidriver

int wmain(int argc, wchar_t** argv) {
  using namespace uidriver;
  std::map<std::wstring, std::wstring> vars;
  std::wstring shots, logPath, script;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"-D" && i + 1 < argc) {
      std::wstring def = argv[++i];
      size_t eq = def.find(L'=');
      if (eq == std::wstring::npos) {
        fwprintf(stderr, L"uidriver: -D wants NAME=VALUE\n");
        return 2;
      }
      vars[def.substr(0, eq)] = def.substr(eq + 1);
    } else if (arg == L"-s" && i + 1 < argc) {
      shots = argv[++i];
    } else if (arg == L"-o" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (script.empty()) {
      script = arg;
    } else {
      fwprintf(stderr, L"usage: uidriver [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT\n");
      return 2;
    }
  }
  if (script.empty()) {
    fwprintf(stderr, L"usage: uidriver [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT\n");
    return 2;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> log(logPath.empty() ? nullptr : _wfopen(logPath.c_str(), L"wb"),
                                            [](FILE* f) { return f ? fclose(f) : 0; });
  std::vector<ScriptLine> lines;
  std::wstring error;
  int status = 2;
  if (!ReadScript(script, lines, error)) {
    std::string text = "uidriver: " + ToUtf8(error) + "\n";
    fputs(text.c_str(), stderr);
    if (log) fputs(text.c_str(), log.get());
  } else {
    size_t slash = script.find_last_of(L"\\/");
    Driver driver(vars, shots, log.get());
    status = driver.Run(lines, slash == std::wstring::npos ? script : script.substr(slash + 1));
  }
  if (log) {
    fputs(status == 0 ? "RESULT PASS\n" : "RESULT FAIL\n", log.get());
  }
  return status;
}
