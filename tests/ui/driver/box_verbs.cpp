// Verbs for the message boxes the program shows: read one's text, caption, icon, buttons
// and owner, answer it now or leave it open for later lines, or expect none.

#include <chrono>
#include <thread>

#include "driver.h"
#include "wizard/control_ids.h"

namespace uidriver {

void Driver::ExpectBox(const Args& a) {
  // "unowned" at the end: a box shown before there is any window, owned by none.
  const bool unowned = a.size() == 7;
  if (unowned && a[6] != L"unowned") FailUsage(a);
  MessageBoxView view;
  Poll(L"message box " + Quote(a[1]) + L", caption " + Quote(a[2]) + L", icon " + a[3] + L", buttons " +
           a[4] + L", owned by the main window",
       [&]() -> std::optional<std::wstring> {
         HWND box = target_.FindMessageBox();
         if (!box) return target_.Running() ? L"no message box" : L"no message box; the program has ended";
         view = target_.ReadMessageBox(box);
         bool ownerOk =
             unowned ? view.owner == nullptr : view.ownerClass == instkit::wizard::kMainWindowClass;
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
}

void Driver::AnswerLeftBox(const Args& a) {
  HWND box = LeftBox();
  AnswerBox(box, a[1], target_.ReadMessageBox(box));
  pendingBox_ = nullptr;
}

// Moves the box left open by expect-box ... leave, e.g. off the window before a screenshot.
void Driver::MoveLeftBox(const Args& a) {
  HWND box = LeftBox();
  SetWindowPos(box, nullptr, std::stoi(a[1]), std::stoi(a[2]), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// A box would come within the settle time if it came at all.
void Driver::ExpectNoBox(const Args& a) {
  std::this_thread::sleep_for(std::chrono::milliseconds(a.size() > 1 ? std::stoi(a[1]) : 700));
  if (HWND box = target_.FindMessageBox()) {
    MessageBoxView view = target_.ReadMessageBox(box);
    throw Failure{L"no message box expected\n    seen: " + Quote(view.text) + L", caption " +
                  Quote(view.caption)};
  }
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

}  // namespace uidriver
