// Verbs that check what the main window shows: its caption, its page, and its
// controls' texts, states, names and progress.

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cwchar>

#include "driver.h"
#include "system_state.h"

namespace uidriver {

void Driver::ExpectCaption(const Args& a) {
  Poll(L"window caption " + Quote(a[1]), [&]() -> std::optional<std::wstring> {
    std::wstring seen = ReadText(Main()).value_or(L"<unreadable>");
    if (seen == a[1]) return std::nullopt;
    return Quote(seen);
  });
}

void Driver::ExpectPage(const Args& a) {
  const wchar_t* panels[] = {L"Pnl0", L"Pnl1", L"Pnl2", L"Pnl3", L"Pnl4"};
  Poll(L"page " + a[1] + L" (only Pnl" + a[1] + L" shown)", [&]() -> std::optional<std::wstring> {
    std::wstring shown;
    for (const wchar_t* p : panels)
      if (GetWindowLongW(Control(p), GWL_STYLE) & WS_VISIBLE)
        shown += std::wstring(shown.empty() ? L"" : L",") + p;
    if (shown == L"Pnl" + a[1]) return std::nullopt;
    return L"shown panels: " + (shown.empty() ? L"none" : shown);
  });
}

void Driver::ExpectText(const Args& a) {
  Poll(a[1] + L" reads " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
    std::wstring seen = ReadText(Control(a[1])).value_or(L"<unreadable>");
    if (seen == a[2]) return std::nullopt;
    return Quote(seen);
  });
}

void Driver::ExpectTextContains(const Args& a) {
  Poll(a[1] + L" contains " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
    std::wstring seen = ReadText(Control(a[1])).value_or(L"<unreadable>");
    if (seen.find(a[2]) != std::wstring::npos) return std::nullopt;
    return Quote(seen);
  });
}

void Driver::ExpectEnabled(const Args& a) {
  ExpectControlState(a, L"enabled", [](HWND c) { return IsWindowEnabled(c) != 0; });
}

void Driver::ExpectShown(const Args& a) {
  ExpectControlState(a, L"shown", [](HWND c) { return (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0; });
}

void Driver::ExpectChecked(const Args& a) {
  ExpectControlState(a, L"checked", [](HWND c) { return SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED; });
}

// CONTROL yes|no: the state that read gives the control, named by state in the message.
void Driver::ExpectControlState(const Args& a, const wchar_t* state, bool (*read)(HWND)) {
  bool want = YesNo(a[2]);
  Poll(a[1] + L" " + state + L": " + a[2], [&]() -> std::optional<std::wstring> {
    bool seen = read(Control(a[1]));
    if (seen == want) return std::nullopt;
    return seen ? L"yes" : L"no";
  });
}

void Driver::ExpectFocus(const Args& a) {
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
}

// The name a screen reader announces: the standard accessibility proxy's, which takes an
// edit's or a bar's name from the static text just before it in z-order.
void Driver::ExpectAccessibleName(const Args& a) {
  Poll(a[1] + L" is named " + Quote(a[2]), [&]() -> std::optional<std::wstring> {
    std::optional<std::wstring> seen = AccessibleName(Control(a[1]));
    if (!seen) return L"no name from the accessibility proxy";
    if (*seen == a[2]) return std::nullopt;
    return Quote(*seen);
  });
}

void Driver::ExpectRange(const Args& a) {
  Poll(a[1] + L" range " + a[2] + L".." + a[3], [&]() -> std::optional<std::wstring> {
    HWND c = Control(a[1]);
    auto low = static_cast<int>(SendMessageW(c, PBM_GETRANGE, TRUE, 0));
    auto high = static_cast<int>(SendMessageW(c, PBM_GETRANGE, FALSE, 0));
    // "*" accepts any positive maximum, for packages whose body size the script does not know.
    bool highOk = a[3] == L"*" ? high > 0 : std::to_wstring(high) == a[3];
    if (std::to_wstring(low) == a[2] && highOk) return std::nullopt;
    return std::to_wstring(low) + L".." + std::to_wstring(high);
  });
}

void Driver::ExpectPosition(const Args& a) {
  Poll(a[1] + L" position " + a[2], [&]() -> std::optional<std::wstring> {
    HWND c = Control(a[1]);
    auto pos = static_cast<int>(SendMessageW(c, PBM_GETPOS, 0, 0));
    auto high = static_cast<int>(SendMessageW(c, PBM_GETRANGE, FALSE, 0));
    std::wstring want = a[2] == L"max" ? std::to_wstring(high) : a[2];
    if (std::to_wstring(pos) == want) return std::nullopt;
    return std::to_wstring(pos) + L" of " + std::to_wstring(high);
  });
}

void Driver::ExpectProgressAdvances(const Args& a) {
  int from = static_cast<int>(SendMessageW(Control(a[1]), PBM_GETPOS, 0, 0));
  Poll(a[1] + L" to move past " + std::to_wstring(from), [&]() -> std::optional<std::wstring> {
    int pos = static_cast<int>(SendMessageW(Control(a[1]), PBM_GETPOS, 0, 0));
    if (pos > from) return std::nullopt;
    return L"position " + std::to_wstring(pos);
  });
}

// Other programs write to the same disk meanwhile, so the figure may differ from ours by
// a little; the format and the order of magnitude are what is checked.
void Driver::ExpectFreeSpace(const Args& a) {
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
}

}  // namespace uidriver

namespace uidriver {

// Every label, button, radio button, check box and group box of the window shown now
// shows its whole text: its extent in its own font, on one line or wrapped to its width,
// within its client area (less the check mark or the frame).
// (measured in the program itself: the fit probe, fit_probe.cpp, hooked into its GUI thread).
void Driver::ExpectTextsFit(const Args&) {
  static int probes = 0;
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring dll = own;
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"uifitprobe.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) throw Failure{L"the fit probe " + dll + L" loads"};
  auto hook = reinterpret_cast<HOOKPROC>(GetProcAddress(module, "FitProbeHook"));
  HHOOK installed = hook ? SetWindowsHookExW(WH_GETMESSAGE, hook, module, GetWindowThreadProcessId(Main(), nullptr))
                         : nullptr;
  if (!installed) {
    FreeLibrary(module);
    throw Failure{L"the fit probe hooks into the program"};
  }
  const int number = static_cast<int>(GetCurrentProcessId()) * 1000 + ++probes;
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"instkit-fit-" + std::to_wstring(number) + L".txt";
  DeleteFileW(path.c_str());
  PostMessageW(Main(), RegisterWindowMessageW(L"InstkitFitProbe"), static_cast<WPARAM>(number), 0);
  std::wstring report;
  for (int i = 0; i < 100 && report.find(L"done\n") == std::wstring::npos; ++i) {
    Sleep(100);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    wchar_t buffer[8192] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(file);
    report.assign(buffer, read / sizeof(wchar_t));
  }
  UnhookWindowsHookEx(installed);
  FreeLibrary(module);
  DeleteFileW(path.c_str());
  if (report.find(L"done\n") == std::wstring::npos) throw Failure{L"the fit probe answers\n    seen: no answer"};
  report.erase(report.find(L"done\n"));
  if (!report.empty()) throw Failure{L"every text fits its control\n    seen:\n" + report};
}

void Driver::ExpectMirrored(const Args& a) {
  const bool want = YesNo(a[1]);
  const bool seen = (GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  if (seen != want) throw Failure{L"the window mirrored (WS_EX_LAYOUTRTL): " + a[1] + L"\n    seen: " + (seen ? L"yes" : L"no")};
}

// On the screen, CONTROL lies wholly left of OTHER.
void Driver::ExpectLeftOf(const Args& a) {
  RECT one{}, other{};
  GetWindowRect(Control(a[1]), &one);
  GetWindowRect(Control(a[2]), &other);
  if (one.right > other.left) {
    throw Failure{a[1] + L" left of " + a[2] + L"\n    seen: " + a[1] + L" spans " + std::to_wstring(one.left) + L".." +
                  std::to_wstring(one.right) + L", " + a[2] + L" " + std::to_wstring(other.left) + L".." +
                  std::to_wstring(other.right)};
  }
}

// Selects the item TEXT of a drop-down list as the user would, telling its window.
void Driver::SelectItem(const Args& a) {
  HWND list = Control(a[1]);
  const LRESULT index = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(a[2].c_str()));
  if (index == CB_ERR) throw Failure{L"an item " + Quote(a[2]) + L" in " + a[1]};
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
}

}  // namespace uidriver
