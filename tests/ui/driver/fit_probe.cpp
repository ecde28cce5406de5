// The fit probe: a DLL the driver hooks into the program under test (WH_GETMESSAGE on
// its GUI thread), since a control's font can be measured only in the process that made
// it. Posted the registered message "InstkitFitProbe" with a number N, it measures every
// label, button, radio button, check box and group box shown in the window the message
// went to, in the control's own font, and writes one line per control that does not show
// its whole text to %TEMP%\instkit-fit-N.txt, then "done".

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Walk {
  int dpi = 96;
  std::wstring faults;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

BOOL CALLBACK CheckOne(HWND control, LPARAM data) {
  auto& walk = *reinterpret_cast<Walk*>(data);
  if (!IsWindowVisible(control)) return TRUE;
  const std::wstring cls = ClassOf(control);
  const bool isStatic = _wcsicmp(cls.c_str(), L"Static") == 0;
  const bool isButton = _wcsicmp(cls.c_str(), L"Button") == 0;
  if (!isStatic && !isButton) return TRUE;
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  if (isStatic && (style & SS_TYPEMASK) == SS_ICON) return TRUE;
  const std::wstring text = TextOf(control);
  if (text.empty()) return TRUE;
  RECT client{};
  GetClientRect(control, &client);
  const auto px = [&walk](int value) { return MulDiv(value, walk.dpi, 96); };
  int roomWidth = client.right;
  const int roomHeight = client.bottom;
  bool oneLine = false;
  if (isButton) {
    const LONG type = style & BS_TYPEMASK;
    if (type == BS_GROUPBOX) {
      roomWidth -= px(12);  // the frame's corners and the gap around the caption
      oneLine = true;
    } else if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON || type == BS_AUTOCHECKBOX ||
               type == BS_CHECKBOX) {
      roomWidth -= px(13) + px(4);  // the check mark and the gap after it
      oneLine = !(style & BS_MULTILINE);
    } else {
      roomWidth -= 2 * px(3);  // the push button's frame
      oneLine = !(style & BS_MULTILINE);
    }
  }
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  RECT wrapped{0, 0, roomWidth, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  const int wrappedHeight = wrapped.bottom - wrapped.top;
  const bool fits = size.cx <= roomWidth || (!oneLine && wrappedHeight <= roomHeight && wrapped.right <= roomWidth);
  if (!fits) {
    walk.faults += cls + L" " + std::to_wstring(GetDlgCtrlID(control)) + L" \"" + text + L"\": needs " +
                   std::to_wstring(size.cx) + L" x " + std::to_wstring(wrappedHeight) + L", has " +
                   std::to_wstring(roomWidth) + L" x " + std::to_wstring(roomHeight) + L"\n";
  }
  return TRUE;
}

void Probe(HWND window, WPARAM number) {
  Walk walk;
  HDC dc = GetDC(window);
  walk.dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  EnumChildWindows(window, CheckOne, reinterpret_cast<LPARAM>(&walk));
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"instkit-fit-" + std::to_wstring(number) + L".txt";
  const std::wstring report = walk.faults + L"done\n";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, report.data(), static_cast<DWORD>(report.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK FitProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    static const UINT probe = RegisterWindowMessageW(L"InstkitFitProbe");
    if (msg->message == probe) Probe(msg->hwnd, msg->wParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
