// Verbs that act on the program as a user would: clicks, typing, keys, and the ways a
// window is asked to close.

#include <map>
#include <optional>

#include "driver.h"

namespace uidriver {

void Driver::ClickButton(const Args& a) { PostMessageW(Control(a[1]), BM_CLICK, 0, 0); }

void Driver::MouseClickControl(const Args& a) {
  RECT r;
  GetWindowRect(Control(a[1]), &r);
  MouseClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void Driver::SetControlText(const Args& a) {
  HWND c = Control(a[1]);
  DWORD_PTR ignored;
  SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()), SMTO_ABORTIFHUNG, 5000,
                      &ignored);
  std::wstring seen = ReadText(c).value_or(L"<unreadable>");
  if (seen != a[2])
    throw Failure{a[1] + L" should read " + Quote(a[2]) + L" after WM_SETTEXT\n    seen: " + Quote(seen)};
}

void Driver::TypeText(const Args& a) {
  HWND c = Control(a[1]);
  std::wstring before = ReadText(c).value_or(L"");
  SendMessageW(c, EM_SETSEL, before.size(), before.size());
  for (wchar_t ch : a[2]) PostMessageW(c, WM_CHAR, ch, 1);
  Poll(a[1] + L" reads " + Quote(before + a[2]) + L" after typing", [&]() -> std::optional<std::wstring> {
    std::wstring seen = ReadText(c).value_or(L"<unreadable>");
    if (seen == before + a[2]) return std::nullopt;
    return Quote(seen);
  });
}

void Driver::PressKeys(const Args& a) {
  static const std::map<std::wstring, std::vector<WORD>> keys = {
      {L"enter", {VK_RETURN}},
      {L"escape", {VK_ESCAPE}},
      {L"alt+f4", {VK_MENU, VK_F4}},
      {L"tab", {VK_TAB}},
      {L"shift+tab", {VK_SHIFT, VK_TAB}},
      {L"space", {VK_SPACE}},
      {L"up", {VK_UP}},
      {L"down", {VK_DOWN}},
  };
  auto found = keys.find(a[1]);
  if (found == keys.end()) throw Failure{L"unknown key " + a[1]};
  SendKeys(found->second);
}

void Driver::CloseFromSystemMenu(const Args&) { PostMessageW(Main(), WM_SYSCOMMAND, SC_CLOSE, 0); }

void Driver::PostCloseMessage(const Args&) { PostMessageW(Main(), WM_CLOSE, 0, 0); }

void Driver::ClickCloseBox(const Args&) {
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

}  // namespace uidriver
