/*
 * Starts a program and looks at its windows from outside, through window classes, control IDs,
 * messages and accessibility. Start and StartCommandLine both end in Launch, which stores the
 * process handle and ID; the waiting functions use the handle, and the window searches of Target
 * use the ID. ReadMessageBox collects the parts of a box such as FindMessageBox returns, and has
 * its icon recognised from the screen. The free functions work on windows of any process.
 */
#include "target.h"

#include <oleacc.h>

#include <map>

#include "screen.h"
#include "wizard/control_ids.h"

namespace uidriver {
namespace w = instkit::wizard;

std::optional<int> ControlIdByName(const std::wstring& name) {
  // Built once, on the first call. Names are matched with case, and an unknown one gives nullopt,
  // not some default ID.
  static const std::map<std::wstring, int> ids = {
      {L"TitleLbl", w::kTitleLbl},
      {L"Bevel1", w::kBevel1},
      {L"Image", w::kImage},
      {L"Pnl0", w::kPnl0},
      {L"Pnl1", w::kPnl1},
      {L"Pnl2", w::kPnl2},
      {L"Pnl3", w::kPnl3},
      {L"Pnl4", w::kPnl4},
      {L"NextBtn", w::kNextBtn},
      {L"ExitBtn", w::kExitBtn},
      {L"PrevBtn", w::kPrevBtn},
      {L"AgreeRBtn", w::kAgreeRBtn},
      {L"DisagreeRBtn", w::kDisagreeRBtn},
      {L"WelcomeLbl", w::kWelcomeLbl},
      {L"LicenseMemo", w::kLicenseMemo},
      {L"UserGBox", w::kUserGBox},
      {L"NameEdit", w::kNameEdit},
      {L"NameEditLabel", w::kNameEditLabel},
      {L"OrgEdit", w::kOrgEdit},
      {L"OrgEditLabel", w::kOrgEditLabel},
      {L"InstallGBox", w::kInstallGBox},
      {L"InstallEdit", w::kInstallEdit},
      {L"InstallEditLabel", w::kInstallEditLabel},
      {L"BrowseBtn", w::kBrowseBtn},
      {L"LanguagePromptLbl", w::kLanguagePromptLbl},
      {L"LanguageList", w::kLanguageList},
      {L"LanguageOkBtn", w::kLanguageOkBtn},
      {L"LanguageCancelBtn", w::kLanguageCancelBtn},
      {L"SizeLbl", w::kSizeLbl},
      {L"SizeVLbl", w::kSizeVLbl},
      {L"FreeLbl", w::kFreeLbl},
      {L"FreeVLbl", w::kFreeVLbl},
      {L"ReadyLbl1", w::kReadyLbl1},
      {L"ReadyLbl2", w::kReadyLbl2},
      {L"Bevel2", w::kBevel2},
      {L"CheckNameEdit", w::kCheckNameEdit},
      {L"CheckNameEditLabel", w::kCheckNameEditLabel},
      {L"CheckOrgEdit", w::kCheckOrgEdit},
      {L"CheckOrgEditLabel", w::kCheckOrgEditLabel},
      {L"CheckInstallEdit", w::kCheckInstallEdit},
      {L"CheckInstallEditLabel", w::kCheckInstallEditLabel},
      {L"InstallingLbl", w::kInstallingLbl},
      {L"CurrentStepLbl", w::kCurrentStepLbl},
      {L"ProgressBar", w::kProgressBar},
      {L"FinishLbl", w::kFinishLbl},
      {L"UpgradeLbl", w::kUpgradeLbl},
      {L"ScopeQuestionLbl", w::kScopeQuestionLbl},
      {L"ForMeRBtn", w::kForMeRBtn},
      {L"ForAllRBtn", w::kForAllRBtn},
      {L"RunChk", w::kRunChk},
  };
  auto found = ids.find(name);
  if (found == ids.end()) return std::nullopt;
  return found->second;
}

std::wstring ClassOf(HWND window) {
  // The zeroed buffer makes the result an empty string when the window no longer exists.
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::optional<std::wstring> ReadText(HWND window) {
  DWORD_PTR length = 0;
  // The text is asked for by message because GetWindowTextW does not fetch the text of a control
  // in another process. The timeout keeps a hung program from hanging the driver; each of the two
  // messages may take up to 5 seconds.
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return std::nullopt;
  // One more for the NUL, which the second answer does not count: "Hello" has length 5, needs a
  // buffer of 6, and copied is 5. The resize uses copied because the text may change between the
  // two messages.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied))
    return std::nullopt;
  text.resize(copied);
  return text;
}

HWND FindControl(HWND parent, int id) {
  // IDs are unique in the window, so any depth will do: panels and group boxes own
  // their controls, and the driver need not know which one does.
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  // The callback has to be a plain function, so the lambda captures nothing and reaches search
  // through the LPARAM. That is valid because the enumeration ends before this function returns.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetDlgCtrlID(child) == s->id) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindControlOfClass(HWND parent, const std::wstring& className) {
  struct Search {
    const std::wstring* className;
    HWND found;
  } search{&className, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // Class names are compared without case here, but with case in FindVisibleWindow.
        if (_wcsicmp(ClassOf(child).c_str(), s->className->c_str()) != 0) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Looks at the top-level windows of all processes, so unlike the searches of Target it can find
// one that another program owns.
HWND FindVisibleWindow(const std::wstring& className) {
  struct Search {
    const std::wstring* className;
    HWND found;
  } search{&className, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (!IsWindowVisible(window) || ClassOf(window) != *s->className) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

Target::~Target() {
  // Only the handle is closed; a program that is still running goes on.
  if (process_) CloseHandle(process_);
}

bool Target::Start(const std::wstring& exe, const std::vector<std::wstring>& arguments, std::wstring& error) {
  std::wstring folder = exe;
  size_t slash = folder.find_last_of(L"\\/");
  // The program starts in its own folder. An exe given without a folder gives ".", the driver's
  // current one.
  folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash);
  std::wstring commandLine = L"\"" + exe + L"\"";
  for (const std::wstring& argument : arguments) {
    // Only arguments with blanks are quoted: C:\t\a.exe with /s and my dir becomes "C:\t\a.exe" /s
    // "my dir".
    const bool blank = argument.find_first_of(L" \t") != std::wstring::npos;
    commandLine += blank ? L" \"" + argument + L"\"" : L" " + argument;
  }
  return Launch(exe.c_str(), commandLine, folder.c_str(), error);
}

bool Target::StartCommandLine(const std::wstring& commandLine, std::wstring& error) {
  wchar_t system[MAX_PATH];
  if (!GetSystemDirectoryW(system, MAX_PATH)) system[0] = 0;
  // Without exe, CreateProcessW takes the program from the start of the command line. A null
  // folder, used when the system directory cannot be had, means the driver's current one.
  return Launch(nullptr, commandLine, system[0] ? system : nullptr, error);
}

// commandLine is taken by value because CreateProcessW needs a buffer it may write to.
bool Target::Launch(const wchar_t* exe, std::wstring commandLine, const wchar_t* folder, std::wstring& error) {
  if (Running()) {
    error = L"a program is still running";
    return false;
  }
  // The handle of an earlier program that has ended is kept until here, so its exit code can be
  // read until the next start.
  if (process_) {
    CloseHandle(process_);
    process_ = nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Wine, loaded by the other scenarios running beside this one, now and then fails a start
  // with ERROR_INTERNAL_ERROR before the program runs at all; such a start is tried again.
  DWORD failure = ERROR_SUCCESS;
  // Makes at most three attempts, with half a second before the second and third. Any other error
  // ends the loop at once, and failure then holds the code for the message.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) Sleep(500);
    if (CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info)) {
      failure = ERROR_SUCCESS;
      break;
    }
    failure = GetLastError();
    if (failure != ERROR_INTERNAL_ERROR) break;
  }
  if (failure != ERROR_SUCCESS) {
    error = L"CreateProcessW failed for " + commandLine + L", error " + std::to_wstring(failure);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  return true;
}

// A timeout of 0 only polls: the handle is signalled once the process has ended.
bool Target::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Target::WaitExit(DWORD timeoutMs) const {
  if (!process_) return std::nullopt;
  // nullopt stands for a timeout as well as for no process. The handle stays open, so the wait can
  // be repeated.
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

void Target::Terminate() {
  if (Running()) {
    TerminateProcess(process_, 99);
    // TerminateProcess returns before the process is gone, so this waits for the end, up to 5
    // seconds. The exit code 99 is then what WaitExit returns.
    WaitForSingleObject(process_, 5000);
  }
}

std::vector<HWND> Target::TopLevelWindows(bool visibleOnly) const {
  struct Search {
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> found;
  } search{processId_, visibleOnly, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        // Windows of child processes have another process ID and are not included.
        if (pid == s->pid && (!s->visibleOnly || IsWindowVisible(window))) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Target::FindMainWindow(const wchar_t* className) const {
  for (HWND window : TopLevelWindows(true))
    if (ClassOf(window) == className) return window;
  return nullptr;
}

HWND Target::FindMessageBox() const {
  // #32770 is the system's class for dialogs, so any visible dialog of the program can be
  // returned, not just a message box.
  for (HWND window : TopLevelWindows(true))
    if (ClassOf(window) == L"#32770") return window;
  return nullptr;
}

MessageBoxView Target::ReadMessageBox(HWND box) const {
  MessageBoxView view;
  view.window = box;
  view.caption = ReadText(box).value_or(L"");
  view.owner = GetWindow(box, GW_OWNER);
  view.ownerClass = view.owner ? ClassOf(view.owner) : L"";
  view.icon = L"none";
  HWND iconControl = nullptr;
  // The map orders the buttons by ID and not by their place on the screen: a box with Yes, No and
  // Cancel gives cancel (2), yes (6), no (7).
  std::map<int, std::wstring> buttons;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    std::wstring cls = ClassOf(child);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      // The type is a number in the low bits of the style, so it is masked out and compared whole.
      // Of the other visible statics, the first with any text becomes the message.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        iconControl = child;
      } else if (view.text.empty()) {
        view.text = ReadText(child).value_or(L"");
        view.textControl = child;
      }
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      switch (GetDlgCtrlID(child)) {
        case IDOK:
          buttons[IDOK] = L"ok";
          break;
        case IDCANCEL:
          buttons[IDCANCEL] = L"cancel";
          break;
        case IDYES:
          buttons[IDYES] = L"yes";
          break;
        case IDNO:
          buttons[IDNO] = L"no";
          break;
        default:
          buttons[GetDlgCtrlID(child)] = L"other";
          break;
      }
    }
  }
  for (auto& [id, name] : buttons) view.buttons.push_back(name);
  if (iconControl) {
    RECT rect;
    // The icon is read from the screen, so the box must not be covered at this moment. With no
    // icon control, icon stays "none", which differs from the "unknown" of an unmatched picture.
    GetWindowRect(iconControl, &rect);
    view.icon = RecogniseSystemIcon(rect, view.iconDetail);
  }
  return view;
}

// IID_IAccessible of our own: liboleacc and libuuid both define the library's one, and
// linking with both (the shell link checks need libuuid) would define it twice.
constexpr IID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::optional<std::wstring> AccessibleName(HWND window) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<std::wstring> name;
  IAccessible* accessible = nullptr;
  if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                           reinterpret_cast<void**>(&accessible))) &&
      accessible) {
    VARIANT self;
    VariantInit(&self);
    // CHILDID_SELF asks for the name of the window's own object and not of one of its children.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    // get_accName returns S_FALSE when there is no name, so SUCCEEDED would be too wide a test
    // here. SysFreeString accepts null and can run either way.
    if (accessible->get_accName(self, &text) == S_OK && text) name = std::wstring(text, SysStringLen(text));
    SysFreeString(text);
    // The reference has to be released before CoUninitialize below.
    accessible->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return name;
}

}  // namespace uidriver
