// Starting a program at the end of a setup, with the rights the user has on the desktop.
//
// An elevated setup's own token is an administrator's; a program it starts plainly
// inherits that token, and the product would run its first session with rights the user
// never asked for (its settings written as the administrator's, files it makes owned by
// Administrators). The program is therefore started by the shell that runs the user's
// desktop: Explorer, which runs with the user's ordinary token, starts it on our request,
// so it runs as if the user had opened it there. The way to reach that shell is its
// automation: the shell windows (IShellWindows) give the desktop's window, whose browser
// gives the active view, whose background object is an IShellFolderViewDual, whose
// Application is the shell's IShellDispatch2, whose ShellExecute runs in Explorer's
// process. Taking Explorer's token and starting the program with it ourselves would need
// rights to open another process's token and to start a process with it, and would lose
// the shell's own handling of the program (its working folder, its compatibility
// settings); a scheduled task or the runas verb with a lower token are heavier and
// depend on services being there. Without a desktop shell the program is not started at
// all: starting it elevated is the very thing this avoids.

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "base/wide.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"

namespace instkit::platform::win32 {
namespace {

constexpr CLSID kClsidShellWindows = {
    0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
constexpr IID kIidShellWindows = {
    0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
constexpr IID kIidServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
constexpr GUID kSidTopLevelBrowser = {
    0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
constexpr IID kIidShellBrowser = {0x000214E2, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidShellFolderViewDual = {
    0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
constexpr IID kIidShellDispatch2 = {
    0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

// A BSTR owned here.
class Bstr {
 public:
  explicit Bstr(const std::u16string& s) : p_(SysAllocStringLen(WidePtr(s), static_cast<UINT>(s.size()))) {}
  ~Bstr() { SysFreeString(p_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return p_; }

 private:
  BSTR p_;
};

// A VARIANT holding a BSTR it does not own (the Bstr outlives the call).
VARIANT TextVariant(const Bstr& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.get();
  return v;
}

long ErrorOf(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
  return hr == S_FALSE ? kErrorNotFound : static_cast<long>(hr);
}

// The desktop shell's IShellDispatch2, or the error that stopped the way to it.
long DesktopShell(ComPtr<IShellDispatch2>& out) {
  ComPtr<IShellWindows> windows;
  HRESULT hr = CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIidShellWindows,
                                reinterpret_cast<void**>(windows.Receive()));
  if (FAILED(hr) || !windows) return kErrorNotFound;
  VARIANT location;
  VariantInit(&location);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT root;
  VariantInit(&root);
  long window = 0;
  IDispatch* found = nullptr;
  hr = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &found);
  const ComPtr<IDispatch> desktop(found);
  if (hr != S_OK || !desktop) return kErrorNotFound;
  ComPtr<IServiceProvider> services;
  if (FAILED(desktop->QueryInterface(kIidServiceProvider, reinterpret_cast<void**>(services.Receive()))) ||
      !services) {
    return kErrorNotFound;
  }
  ComPtr<IShellBrowser> browser;
  hr = services->QueryService(kSidTopLevelBrowser, kIidShellBrowser,
                              reinterpret_cast<void**>(browser.Receive()));
  if (FAILED(hr) || !browser) return kErrorNotFound;
  IShellView* active = nullptr;
  hr = browser->QueryActiveShellView(&active);
  const ComPtr<IShellView> view(active);
  if (FAILED(hr) || !view) return kErrorNotFound;
  ComPtr<IDispatch> background;
  hr = view->GetItemObject(SVGIO_BACKGROUND, kIidDispatch, reinterpret_cast<void**>(background.Receive()));
  if (FAILED(hr) || !background) return kErrorNotFound;
  ComPtr<IShellFolderViewDual> folderView;
  hr = background->QueryInterface(kIidShellFolderViewDual, reinterpret_cast<void**>(folderView.Receive()));
  if (FAILED(hr) || !folderView) return kErrorNotFound;
  IDispatch* shellApplication = nullptr;
  hr = folderView->get_Application(&shellApplication);
  const ComPtr<IDispatch> application(shellApplication);
  if (FAILED(hr) || !application) return kErrorNotFound;
  hr = application->QueryInterface(kIidShellDispatch2, reinterpret_cast<void**>(out.Receive()));
  if (FAILED(hr) || !out) return kErrorNotFound;
  return kErrorSuccess;
}

}  // namespace

bool Win32Platform::RunsElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

long Win32Platform::StartProgram(const std::u16string& file, const std::u16string& arguments,
                                 const std::u16string& workingDir, StartAs as) {
  const DWORD attributes = GetFileAttributesW(WidePtr(file));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kErrorFileNotFound;
  }
  if (as == StartAs::Caller) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = WidePtr(file);
    info.lpParameters = arguments.empty() ? nullptr : WidePtr(arguments);
    info.lpDirectory = WidePtr(workingDir);
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return static_cast<long>(GetLastError());
    return kErrorSuccess;
  }
  ComPtr<IShellDispatch2> shell;
  if (const long error = DesktopShell(shell); error != kErrorSuccess) return error;
  const Bstr fileText(file), argumentsText(arguments), folderText(workingDir), verb(u"open");
  VARIANT args = TextVariant(argumentsText);
  VARIANT folder = TextVariant(folderText);
  VARIANT operation = TextVariant(verb);
  VARIANT show;
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  const HRESULT hr = shell->ShellExecute(fileText.get(), args, folder, operation, show);
  return FAILED(hr) ? ErrorOf(hr) : kErrorSuccess;
}

}  // namespace instkit::platform::win32
