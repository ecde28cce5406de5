#include "uninstaller/progress_window.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include "platform/win32/callback_guard.h"

namespace instkit::uninstaller {
namespace {

constexpr wchar_t kClassName[] = L"InstkitUninstallProgress";

LRESULT ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The removal cannot be stopped half-way: closing the window is not offered.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ProgressWindow::ProgressWindow(HINSTANCE instance, const std::wstring& caption, const std::wstring& line,
                               const LanguageLook& look) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = platform::win32::GuardedWindowProc<ProgressProc>;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kClassName;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  RegisterClassExW(&windowClass);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    if (look.charset) metrics.lfMessageFont.lfCharSet = *look.charset;
    if (look.face) lstrcpynW(metrics.lfMessageFont.lfFaceName, look.face, LF_FACESIZE);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  auto scale = [dpi](int value) { return MulDiv(value, dpi, 96); };

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, scale(400), scale(96)};
  const DWORD exStyle = WS_EX_DLGMODALFRAME | LayoutStyleOf(look);
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Mirrored, the label and the bar (which inherit it) fill from the right.
  window_ = CreateWindowExW(exStyle, kClassName, caption.c_str(), style,
                            work.left + (work.right - work.left - width) / 2,
                            work.top + (work.bottom - work.top - height) / 2, width, height, nullptr, nullptr,
                            instance, nullptr);
  if (window_ == nullptr) return;
  // The label comes just before the bar, so screen readers name the bar by it; the bar
  // also carries the same text as its own (never drawn), for the accessibility proxies
  // that do not look at the label before a progress bar.
  HWND label = CreateWindowExW(look.rightToLeft ? WS_EX_RTLREADING : 0, L"STATIC", line.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               scale(16), scale(16), scale(368), scale(20), window_, nullptr, instance, nullptr);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, line.c_str(), WS_CHILD | WS_VISIBLE, scale(16), scale(48), scale(368),
                         scale(20), window_, nullptr, instance, nullptr);
  if (font_ != nullptr) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  ProcessMessages();
}

ProgressWindow::~ProgressWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void ProgressWindow::SetProgress(std::uint32_t done, std::uint32_t total) {
  if (bar_ == nullptr) return;
  SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
}

void ProgressWindow::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace instkit::uninstaller
