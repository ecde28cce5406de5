// The Win32 helpers the wizard's window is built on: the owner template (what it
// releases, and when) and the callback guard (what reaches user32 when a callback
// throws). Windows only.

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/win32/callback_guard.h"
#include "platform/win32/handles.h"

namespace instkit::platform::win32 {
namespace {

// A handle kind whose releases are recorded; -1 is "none", 13 fails to release.
std::vector<int> released;
struct RecordingTraits {
  using Handle = int;
  static Handle None() { return -1; }
  static bool Valid(Handle h) { return h != -1; }
  static bool Release(Handle h) {
    released.push_back(h);
    return h != 13;
  }
};
using Owner = UniqueResource<RecordingTraits>;

TEST(UniqueResource, ReleasesExactlyOnceWhateverPathTheValueTakes) {
  released.clear();
  {
    Owner a(1);
    Owner b(std::move(a));  // a holds nothing now
    EXPECT_FALSE(a);
    Owner c(2);
    c = std::move(b);  // 2 released, 1 moves on
    EXPECT_EQ(released, std::vector<int>({2}));
    *c.Receive() = 3;  // 1 released before the slot is filled
    EXPECT_EQ(released, std::vector<int>({2, 1}));
    Owner d(4);
    EXPECT_EQ(d.Detach(), 4);  // given up, never released
    d.Attach(5);
  }
  EXPECT_EQ(released, std::vector<int>({2, 1, 5, 3}));
}

TEST(UniqueResource, CloseReportsTheRelease) {
  released.clear();
  Owner failing(13);
  EXPECT_FALSE(failing.Close());
  EXPECT_TRUE(failing.Close());  // nothing held any more
  Owner empty;
  EXPECT_TRUE(empty.Close());
  EXPECT_EQ(released, std::vector<int>({13}));
}

TEST(UniqueResource, PredefinedKeysAreNeverClosed) {
  // RegCloseKey on HKEY_CURRENT_USER would close the process's cached root.
  UniqueHkey root(HKEY_CURRENT_USER);
  EXPECT_TRUE(root.Close());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  UniqueHkey owned(key);
  EXPECT_TRUE(owned.Close());
}

TEST(Guarded, AnExceptionBecomesTheFallbackAnswer) {
  EXPECT_EQ(Guarded([] { return 7; }, [] { return 0; }), 7);
  EXPECT_EQ(Guarded([]() -> int { throw std::runtime_error("x"); }, [] { return 9; }), 9);
  // A fallback that throws too gives the value-initialised answer, never an exception.
  EXPECT_EQ(Guarded([]() -> int { throw 1; }, []() -> int { throw 2; }), 0);
  bool fellBack = false;
  Guarded([] { throw std::bad_alloc(); }, [&] { fellBack = true; });
  EXPECT_TRUE(fellBack);
}

LRESULT Throwing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) throw std::runtime_error("handler failed");
  if (message == WM_USER + 1) return 42;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Guarded, AWindowProcedureThatThrowsAnswersAsDefWindowProc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = GuardedWindowProc<Throwing>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"InstkitGuardTest";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance,
                              nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0);       // DefWindowProcW's answer to WM_USER
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 0, 0), 42);  // and the window still answers
  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
}  // namespace instkit::platform::win32
