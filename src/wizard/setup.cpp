// Setup: the program entry of setup.exe. It takes no arguments; everything it needs
// comes from its own "InstallData" resource and from the user.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "platform/win32/com_apartment.h"
#include "wizard/main_form.h"

namespace {

int RunMessageLoop(HWND form) {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) break;
    // IsDialogMessage gives the window its keyboard: Tab, Enter (Next) and Esc (Exit).
    if (!IsWindow(form) || !IsDialogMessageW(form, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // COM, apartment-threaded on the GUI thread, serves the shell links the installation
  // creates and the folder-browse dialog.
  const instkit::platform::win32::ComApartment com;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  instkit::wizard::TMainForm mainForm;
  if (!mainForm.Create(instance)) return 1;
  mainForm.Show(showCommand);
  return RunMessageLoop(mainForm.Handle());
}
