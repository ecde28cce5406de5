#pragma once
// The driver: runs a scenario script line by line against the program under test. Each
// verb of the script language is one row of a table (driver.cpp): its name, how many
// arguments it takes, its usage, and the member function that runs it. One routine
// finds the verb and checks the count, so every verb reports a bad line the same way.
// The verbs' bodies live with their kind: program_verbs.cpp (starting, waiting for and
// ending programs), window_verbs.cpp (what the window shows), input_verbs.cpp (mouse
// and keyboard), box_verbs.cpp (message boxes), machine_verbs.cpp (files, folders,
// registry, snapshots of the machine).

#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script.h"
#include "target.h"
#include "window_watch.h"

namespace uidriver {

// A script line's words after variable expansion; the verb is the first.
using Args = std::vector<std::wstring>;
// A check returns nothing on success, or what it saw.
using Check = std::function<std::optional<std::wstring>()>;

// Stops the script at the current line; message says what was expected (and, after
// "\n    seen: ", what was found instead).
struct Failure {
  std::wstring message;
};

std::wstring Quote(const std::wstring& text);
std::wstring Join(const std::vector<std::wstring>& parts, const wchar_t* separator);

class Driver {
 public:
  Driver(std::map<std::wstring, std::wstring> vars, std::wstring shots, FILE* log);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs the lines in order (an include line runs another script in place). Returns 0
  // when every line succeeded, 1 at the first that failed, after printing why.
  int Run(const std::vector<ScriptLine>& lines, const std::wstring& scriptName);

 private:
  struct Verb;
  static const Verb kVerbs[];
  // The table's row for the name, or null.
  static const Verb* FindVerb(const std::wstring& name);

  // Finds the verb in the table, checks its argument count and runs it.
  void Execute(const Args& args);
  // The line's usage as a failure, for a verb that checks its words beyond their count.
  [[noreturn]] static void FailUsage(const Args& args);

  void Print(const std::wstring& text);
  // Retries check until it passes or the timeout ends; then fails with what was seen.
  void Poll(const std::wstring& what, const Check& check);
  HWND Main();
  HWND Control(const std::wstring& name);
  HWND LeftBox();
  static bool YesNo(const std::wstring& word);
  void Screenshot(const std::wstring& name, bool wholeDesktop);

  // The script itself (driver.cpp).
  void SetVariable(const Args& a);
  void SetTimeout(const Args& a);
  void Echo(const Args& a);
  void Pause(const Args& a);
  void TakeScreenshot(const Args& a);

  // Programs and their windows (program_verbs.cpp).
  void StartProgram(const Args& a);
  void StartRegisteredCommand(const Args& a);
  void WaitWindow(const Args& a);
  void WaitForMainWindow();
  void WaitForWindowOfClass(const std::wstring& className);
  void ExpectWindowShown(const Args& a);
  void ExpectNothingShown(const Args& a);
  void ExpectRunning(const Args& a);
  void ExpectExit(const Args& a);
  void ExpectHiddenExit(const Args& a);

  // What the main window shows (window_verbs.cpp).
  void ExpectCaption(const Args& a);
  void ExpectPage(const Args& a);
  void ExpectText(const Args& a);
  void ExpectTextContains(const Args& a);
  void ExpectEnabled(const Args& a);
  void ExpectShown(const Args& a);
  void ExpectChecked(const Args& a);
  void ExpectControlState(const Args& a, const wchar_t* state, bool (*read)(HWND));
  void ExpectFocus(const Args& a);
  void ExpectTextsFit(const Args& a);
  void ExpectMirrored(const Args& a);
  void ExpectLeftOf(const Args& a);
  void SelectItem(const Args& a);
  void ExpectAccessibleName(const Args& a);
  void ExpectRange(const Args& a);
  void ExpectPosition(const Args& a);
  void ExpectProgressAdvances(const Args& a);
  void ExpectFreeSpace(const Args& a);

  // Mouse and keyboard (input_verbs.cpp).
  void ClickButton(const Args& a);
  void MouseClickControl(const Args& a);
  void SetControlText(const Args& a);
  void TypeText(const Args& a);
  void PressKeys(const Args& a);
  void CloseFromSystemMenu(const Args& a);
  void PostCloseMessage(const Args& a);
  void ClickCloseBox(const Args& a);
  void SendKeys(const std::vector<WORD>& keys);
  void MouseClick(POINT screenPoint);

  // Message boxes (box_verbs.cpp).
  void ExpectBox(const Args& a);
  void AnswerLeftBox(const Args& a);
  void MoveLeftBox(const Args& a);
  void ExpectNoBox(const Args& a);
  void AnswerBox(HWND box, const std::wstring& answer, const MessageBoxView& view);

  // Files, folders, the registry and the machine as a whole (machine_verbs.cpp).
  void SaveSnapshot(const Args& a);
  void ExpectSnapshot(const Args& a);
  void ExpectFileHas(const Args& a);
  void ExpectFileLacks(const Args& a);
  void ExpectFileHolds(const Args& a, bool has);
  void ExpectFile(const Args& a);
  void ExpectSameFile(const Args& a);
  void ExpectNoFile(const Args& a);
  void ExpectDir(const Args& a);
  void ExpectNoDir(const Args& a);
  void ExpectLink(const Args& a);
  void ExpectKey(const Args& a);
  void ExpectNoKey(const Args& a);
  void ExpectKeyPresence(const Args& a, bool want);
  void ExpectValue(const Args& a);
  void RemoveFileOrFolder(const Args& a);
  void RemoveRegistryKey(const Args& a);
  void CreateRegistryKey(const Args& a);
  void CreateEmptyFile(const Args& a);

  std::map<std::wstring, std::wstring> vars_;
  std::wstring shots_;
  FILE* log_;
  Target target_;
  WindowWatch watch_;
  HWND main_ = nullptr;
  HWND pendingBox_ = nullptr;
  DWORD timeoutMs_ = 15000;
  std::map<std::wstring, std::vector<std::wstring>> snapshots_;
};

}  // namespace uidriver
