/*
 * Runs a scenario script and stops at the first line that fails. For each line, Run expands
 * variables in the words, prints the line, and either recurses into an included script or passes
 * the words to Execute, which finds the verb's row in a table and calls its member function. Verb
 * bodies report failure by throwing Failure, often through Poll, which retries a check until a
 * deadline; Run catches it, prints it and returns 1. Variables, the timeout, the main window and
 * the box left open belong to the Driver, so they carry over from line to line and into and out of
 * included scripts.
 */
#include "driver.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

#include "screen.h"
#include "target.h"

namespace uidriver {

// How many words a verb takes after its name, at fewest and at most. A verb with no
// upper limit reads the words it knows and lets any after them be, as it always has.
constexpr size_t kAny = SIZE_MAX;

// One row of the verb table. The two counts leave out the verb itself, so a body that takes two
// words finds them in a[1] and a[2] and sees a.size() == 3.
struct Driver::Verb {
  const wchar_t* name;
  size_t fewest;
  size_t most;
  const wchar_t* usage;  // shown as "usage: ..." when the count is wrong
  // A pointer to member, so the static table can be shared while Execute supplies the Driver to
  // call it on.
  void (Driver::*run)(const Args&);
};

namespace {

// Verbs that share one body share one usage line.
constexpr const wchar_t* kStateUsage = L"expect-enabled|expect-shown|expect-checked CONTROL yes|no";
constexpr const wchar_t* kFileTextUsage = L"expect-file-has|expect-file-lacks PATH TEXT";
constexpr const wchar_t* kKeyUsage = L"expect-key|expect-no-key KEY";

}  // namespace

// The script language. "include SCRIPT" is no verb: Run reads the other script and runs
// its lines in place.
const Driver::Verb Driver::kVerbs[] = {
    // The script itself.
    {L"set", 2, 2, L"set NAME VALUE", &Driver::SetVariable},
    {L"timeout", 1, 1, L"timeout SECONDS", &Driver::SetTimeout},
    {L"echo", 0, kAny, L"echo [TEXT...]", &Driver::Echo},
    {L"sleep", 1, 1, L"sleep MILLISECONDS", &Driver::Pause},
    {L"screenshot", 1, 2, L"screenshot NAME [desktop]", &Driver::TakeScreenshot},
    // Programs and their windows.
    {L"start", 1, kAny, L"start EXE [ARGUMENT...]", &Driver::StartProgram},
    {L"start-command", 2, 2, L"start-command KEY VALUE", &Driver::StartRegisteredCommand},
    {L"wait-window", 0, 1, L"wait-window [CLASS]", &Driver::WaitWindow},
    {L"expect-window-shown", 2, kAny, L"expect-window-shown CLASS CAPTION [CHILD-TEXT...]",
     &Driver::ExpectWindowShown},
    {L"expect-nothing-shown", 0, 0, L"expect-nothing-shown", &Driver::ExpectNothingShown},
    {L"expect-running", 0, kAny, L"expect-running [MILLISECONDS]", &Driver::ExpectRunning},
    {L"expect-exit", 0, kAny, L"expect-exit [CODE]", &Driver::ExpectExit},
    {L"expect-exit-hidden", 1, 1, L"expect-exit-hidden CODE", &Driver::ExpectHiddenExit},
    // What the main window shows.
    {L"expect-caption", 1, 1, L"expect-caption TEXT", &Driver::ExpectCaption},
    {L"expect-page", 1, 1, L"expect-page N", &Driver::ExpectPage},
    {L"expect-text", 2, 2, L"expect-text CONTROL TEXT", &Driver::ExpectText},
    {L"expect-text-contains", 2, 2, L"expect-text-contains CONTROL TEXT", &Driver::ExpectTextContains},
    {L"expect-enabled", 2, 2, kStateUsage, &Driver::ExpectEnabled},
    {L"expect-shown", 2, 2, kStateUsage, &Driver::ExpectShown},
    {L"expect-checked", 2, 2, kStateUsage, &Driver::ExpectChecked},
    {L"expect-focus", 1, 1, L"expect-focus CONTROL", &Driver::ExpectFocus},
    {L"expect-texts-fit", 0, 0, L"expect-texts-fit", &Driver::ExpectTextsFit},
    {L"expect-mirrored", 1, 1, L"expect-mirrored yes|no", &Driver::ExpectMirrored},
    {L"expect-left-of", 2, 2, L"expect-left-of CONTROL OTHER", &Driver::ExpectLeftOf},
    {L"select-item", 2, 2, L"select-item CONTROL TEXT", &Driver::SelectItem},
    {L"expect-name", 2, 2, L"expect-name CONTROL TEXT", &Driver::ExpectAccessibleName},
    {L"expect-range", 3, 3, L"expect-range CONTROL LOW HIGH", &Driver::ExpectRange},
    {L"expect-position", 2, 2, L"expect-position CONTROL VALUE|max", &Driver::ExpectPosition},
    {L"expect-progress-advances", 1, 1, L"expect-progress-advances CONTROL", &Driver::ExpectProgressAdvances},
    {L"expect-free", 2, 2, L"expect-free CONTROL DRIVE|none", &Driver::ExpectFreeSpace},
    // Mouse and keyboard.
    {L"click", 1, 1, L"click CONTROL", &Driver::ClickButton},
    {L"mouse-click", 1, 1, L"mouse-click CONTROL", &Driver::MouseClickControl},
    {L"set-text", 2, 2, L"set-text CONTROL TEXT", &Driver::SetControlText},
    {L"type", 2, 2, L"type CONTROL TEXT", &Driver::TypeText},
    {L"press", 1, 1, L"press enter|escape|alt+f4|tab|shift+tab|space|up|down", &Driver::PressKeys},
    {L"close", 0, 0, L"close", &Driver::CloseFromSystemMenu},
    {L"close-message", 0, 0, L"close-message", &Driver::PostCloseMessage},
    {L"click-close-box", 0, 0, L"click-close-box", &Driver::ClickCloseBox},
    // Message boxes.
    {L"expect-box", 5, 6,
     L"expect-box TEXT CAPTION ICON BUTTONS ANSWER [unowned] (BUTTONS ok|yes,no; ANSWER ok|yes|no|leave)",
     &Driver::ExpectBox},
    {L"answer-box", 1, 1, L"answer-box ok|yes|no", &Driver::AnswerLeftBox},
    {L"move-box", 2, 2, L"move-box X Y", &Driver::MoveLeftBox},
    {L"expect-no-box", 0, kAny, L"expect-no-box [MILLISECONDS]", &Driver::ExpectNoBox},
    // Files, folders, the registry and the machine as a whole.
    {L"snapshot", 1, 1, L"snapshot NAME", &Driver::SaveSnapshot},
    {L"expect-snapshot", 1, 1, L"expect-snapshot NAME", &Driver::ExpectSnapshot},
    {L"expect-file-has", 2, 2, kFileTextUsage, &Driver::ExpectFileHas},
    {L"expect-file-lacks", 2, 2, kFileTextUsage, &Driver::ExpectFileLacks},
    {L"expect-file", 1, 2, L"expect-file PATH [SIZE]", &Driver::ExpectFile},
    {L"expect-same-file", 2, 2, L"expect-same-file PATH REFERENCE", &Driver::ExpectSameFile},
    {L"expect-no-file", 1, 1, L"expect-no-file PATH", &Driver::ExpectNoFile},
    {L"expect-dir", 1, 1, L"expect-dir PATH", &Driver::ExpectDir},
    {L"expect-no-dir", 1, 1, L"expect-no-dir PATH", &Driver::ExpectNoDir},
    {L"expect-link", 2, 2, L"expect-link LNKFILE TARGET", &Driver::ExpectLink},
    {L"expect-key", 1, 1, kKeyUsage, &Driver::ExpectKey},
    {L"expect-no-key", 1, 1, kKeyUsage, &Driver::ExpectNoKey},
    {L"expect-reg", 4, 4, L"expect-reg KEY NAME TYPE DATA", &Driver::ExpectValue},
    {L"remove", 1, 1, L"remove PATH", &Driver::RemoveFileOrFolder},
    {L"remove-key", 1, 1, L"remove-key KEY", &Driver::RemoveRegistryKey},
    {L"make-key", 1, 1, L"make-key KEY", &Driver::CreateRegistryKey},
    {L"make-file", 1, 1, L"make-file PATH", &Driver::CreateEmptyFile},
};

// Compares names exactly, including case, and returns the first match. The result points into the
// static table, so it stays valid and nobody frees it.
const Driver::Verb* Driver::FindVerb(const std::wstring& name) {
  for (const Verb& verb : kVerbs)
    if (name == verb.name) return &verb;
  return nullptr;
}

// Needs at least one word, since args[0] is read as the verb.
void Driver::Execute(const Args& args) {
  const Verb* verb = FindVerb(args[0]);
  if (!verb) throw Failure{L"unknown command " + args[0]};
  const size_t count = args.size() - 1;
  // Checked before the call because the bodies index their required words without looking at the
  // size. For "set NAME VALUE" args.size() is 3, so count is 2 and fits the row's 2 to 2; "set
  // NAME" gives 1 and ends in the usage message.
  if (count < verb->fewest || count > verb->most) FailUsage(args);
  (this->*verb->run)(args);
}

// Looks the row up again because a verb's body receives only the words, not its row.
void Driver::FailUsage(const Args& args) {
  const Verb* verb = FindVerb(args[0]);
  if (!verb) throw Failure{L"unknown command " + args[0]};
  throw Failure{std::wstring(L"usage: ") + verb->usage};
}

// Calls itself for include, so a failure at any depth has to travel back as a status rather than
// as an exception.
int Driver::Run(const std::vector<ScriptLine>& lines, const std::wstring& scriptName) {
  for (const ScriptLine& line : lines) {
    Args args;
    try {
      for (const std::wstring& word : line.words) {
        std::wstring expanded, error;
        // Expansion happens when the line is reached, not when the script is read, so a word sees
        // the values set by earlier lines. Each word stays one argument even if its value contains
        // spaces.
        if (!ExpandVariables(word, vars_, expanded, error)) throw Failure{error};
        args.push_back(expanded);
      }
      // Prints the line as written, before it runs, so the output shows which line was under way
      // if the verb takes long or fails.
      Print(L"[" + scriptName + L":" + std::to_wstring(line.number) + L"] " + line.text);
      if (!args.empty() && args[0] == L"include") {
        // Shared definitions (the texts of one language) live in their own scripts.
        if (args.size() != 2) throw Failure{L"usage: include SCRIPT"};
        std::vector<ScriptLine> included;
        std::wstring error;
        if (!ReadScript(args[1], included, error)) throw Failure{error};
        // Only the last part of the path is used in messages: "texts\en.txt" is reported as
        // "en.txt", and a path without a slash is used whole.
        size_t slash = args[1].find_last_of(L"\\/");
        int status = Run(included, slash == std::wstring::npos ? args[1] : args[1].substr(slash + 1));
        // The inner Run has already printed the failure, so the status is passed up without a
        // second report.
        if (status != 0) return status;
        continue;
      }
      Execute(args);
    } catch (const Failure& failure) {
      Print(L"FAILED at " + scriptName + L":" + std::to_wstring(line.number) + L": " + line.text +
            L"\n    expected: " + failure.message);
      // Without a shot folder Screenshot would throw. The whole desktop is taken because what got
      // in the way may lie outside the main window, and a failed screenshot is swallowed so that
      // the script's own failure still decides the result.
      if (!shots_.empty()) {
        try {
          Screenshot(L"FAILED-line" + std::to_wstring(line.number), true);
        } catch (const Failure&) {
        }
      }
      return 1;
    } catch (const std::exception& e) {
      // Failure does not derive from std::exception, hence the two handlers. This one catches
      // library errors such as std::stoi throwing on a word that is not a number.
      Print(L"FAILED at " + scriptName + L":" + std::to_wstring(line.number) + L": " + FromUtf8(e.what()));
      return 1;
    }
  }
  return 0;
}

// log may be null, in which case Print writes to stdout only. The Driver does not close it.
Driver::Driver(std::map<std::wstring, std::wstring> vars, std::wstring shots, FILE* log)
    : vars_(std::move(vars)), shots_(std::move(shots)), log_(log) {}

Driver::~Driver() { target_.Terminate(); }

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// Puts the separator before every part but the first: "yes" and "no" with "," give "yes,no", the
// form in which expect-box compares its BUTTONS word. No parts give an empty string.
std::wstring Join(const std::vector<std::wstring>& parts, const wchar_t* separator) {
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : L"") + parts[i];
  return out;
}

// Flushes after every line, so the output is complete up to the current step even if the process
// ends abruptly.
void Driver::Print(const std::wstring& text) {
  std::string line = ToUtf8(text) + "\n";
  fputs(line.c_str(), stdout);
  fflush(stdout);
  if (log_) {
    fputs(line.c_str(), log_);
    fflush(log_);
  }
}

// The check runs before the deadline is tested, so it runs at least once even with a timeout of 0.
// A Failure thrown inside the check is not retried; it leaves Poll at once.
void Driver::Poll(const std::wstring& what, const Check& check) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  std::optional<std::wstring> seen;
  for (;;) {
    seen = check();
    if (!seen) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // seen always holds a value here, because the loop breaks only after a check that returned one.
  throw Failure{what + L"\n    seen: " + *seen};
}

// Tests the handle at each call, since the program can close its window between two script lines.
HWND Driver::Main() {
  if (main_ && IsWindow(main_)) return main_;
  throw Failure{L"no main window (missing wait-window, or the window has closed)"};
}

// ExpectBox stores the handle when its answer is "leave", and AnswerLeftBox clears it. IsWindow
// covers a box that went away in some other manner.
HWND Driver::LeftBox() {
  if (!pendingBox_ || !IsWindow(pendingBox_)) throw Failure{L"no box left open by expect-box ... leave"};
  return pendingBox_;
}

// Turns a script's control name into a window handle, trying the special names first and the
// control IDs last. It throws rather than returning null, so callers can use the result directly.
HWND Driver::Control(const std::wstring& name) {
  // The box left open by expect-box ... leave, and its text.
  if (name == L"box") return LeftBox();
  if (name == L"box-text") {
    HWND text = target_.ReadMessageBox(LeftBox()).textControl;
    if (!text) throw Failure{L"the box has no text"};
    return text;
  }
  // "class:NAME": the first control of that window class, for windows other than the
  // wizard's (the uninstaller's progress window has no control IDs).
  if (name.rfind(L"class:", 0) == 0) {
    // Six is the length of "class:", so "class:Button" searches for "Button".
    HWND control = FindControlOfClass(Main(), name.substr(6));
    if (!control) throw Failure{L"no control of class " + name.substr(6) + L" in the window"};
    return control;
  }
  std::optional<int> id = ControlIdByName(name);
  if (!id) throw Failure{L"unknown control name " + name};
  HWND control = FindControl(Main(), *id);
  if (!control)
    throw Failure{L"control " + name + L" (ID " + std::to_wstring(*id) + L") not found in the window"};
  return control;
}

bool Driver::YesNo(const std::wstring& word) {
  if (word == L"yes") return true;
  if (word == L"no") return false;
  throw Failure{L"expected yes or no, got " + word};
}

void Driver::Screenshot(const std::wstring& name, bool wholeDesktop) {
  if (shots_.empty()) throw Failure{L"screenshot: no shot folder given (-s)"};
  RECT rect;
  // With no live main window the shot falls back to the primary screen, so a screenshot also works
  // before wait-window or after the window has closed.
  if (wholeDesktop || !main_ || !IsWindow(main_)) {
    rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  } else {
    GetWindowRect(main_, &rect);
  }
  // Let pending paints land before the pixels are read.
  if (main_ && IsWindow(main_)) {
    DWORD_PTR ignored;
    // Returns once the window's thread has handled the message, after 2 seconds at most, or
    // earlier if it is hung. The result is ignored so that an unresponsive window can still be
    // photographed.
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Image image;
  if (!CaptureScreen(rect, image)) throw Failure{L"screenshot: the screen cannot be read"};
  std::wstring path = shots_ + L"\\" + name + L".png";
  if (!WritePng(path, image)) throw Failure{L"screenshot: cannot write " + path};
  Print(L"    screenshot " + path);
}

void Driver::SetVariable(const Args& a) { vars_[a[1]] = a[2]; }

// Accepts fractions: "timeout 0.5" gives 500 ms. It applies to every later Poll until the next
// timeout line.
void Driver::SetTimeout(const Args& a) { timeoutMs_ = static_cast<DWORD>(std::stod(a[1]) * 1000); }

// Skips the verb in a[0] and joins the rest with single spaces.
void Driver::Echo(const Args& a) { Print(L"    " + Join(Args(a.begin() + 1, a.end()), L" ")); }

void Driver::Pause(const Args& a) { std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a[1]))); }

void Driver::TakeScreenshot(const Args& a) { Screenshot(a[1], a.size() == 3 && a[2] == L"desktop"); }

}  // namespace uidriver
