#pragma once
// The one boundary between our callbacks and user32 (Windows only). Every window
// procedure, subclass procedure, hook and shell callback of a program goes through
// Guarded, so no exception ever unwinds into system code, whose frames know nothing
// of C++ and would be torn through. What a callback owns (a paint DC, a selected font)
// is held by scopes that give it back while the exception leaves the callback.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <type_traits>

namespace instkit::platform::win32 {

// Runs body() and returns its result; when it throws, runs fallback() instead (the
// answer the system would have given without us) and returns that. A fallback that
// throws too gives a value-initialised result.
template <typename Body, typename Fallback>
auto Guarded(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
  using Result = decltype(body());
  try {
    return body();
  } catch (...) {
  }
  try {
    return fallback();
  } catch (...) {
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

// A window procedure made of a plain handler: Handler's answer, or DefWindowProcW's
// when it throws.
template <LRESULT (*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK GuardedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&] { return Handler(hwnd, message, wParam, lParam); },
                 [&] { return DefWindowProcW(hwnd, message, wParam, lParam); });
}

// A subclass procedure (SetWindowSubclass) made of a plain handler: Handler's answer, or
// DefSubclassProc's when it throws.
template <LRESULT (*Handler)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR)>
LRESULT CALLBACK GuardedSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data) {
  return Guarded([&] { return Handler(hwnd, message, wParam, lParam, id, data); },
                 [&] { return DefSubclassProc(hwnd, message, wParam, lParam); });
}

// The window procedure of a class whose windows each belong to one object of Owner: the
// object passed as lpParam of CreateWindowExW is stored at WM_NCCREATE, and every later
// message goes to its member HandleMessage(hwnd, message, wParam, lParam). Messages
// before WM_NCCREATE, and after WM_NCDESTROY, when the link is cut, go to DefWindowProcW.
template <typename Owner>
LRESULT CALLBACK OwnedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded(
      [&]() -> LRESULT {
        Owner* owner = nullptr;
        if (message == WM_NCCREATE) {
          owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
          SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        } else {
          owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!owner) return DefWindowProcW(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return owner->HandleMessage(hwnd, message, wParam, lParam);
      },
      [&] { return DefWindowProcW(hwnd, message, wParam, lParam); });
}

}  // namespace instkit::platform::win32
