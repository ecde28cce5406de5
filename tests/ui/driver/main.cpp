// uidriver: walks the setup wizard from a script of commands and checks what it shows
// and what it leaves on the machine. Usage:
//   uidriver.exe [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT
// Every command either succeeds or stops the run with what was expected and what was
// seen; the exit status is 0 only when every command succeeded. The log file receives
// the same lines as standard output and ends with "RESULT PASS" or "RESULT FAIL", for
// callers that cannot see the exit status (a program started by Wine's desktop).

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "script.h"

int wmain(int argc, wchar_t** argv) {
  using namespace uidriver;
  std::map<std::wstring, std::wstring> vars;
  std::wstring shots, logPath, script;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"-D" && i + 1 < argc) {
      std::wstring def = argv[++i];
      size_t eq = def.find(L'=');
      if (eq == std::wstring::npos) {
        fwprintf(stderr, L"uidriver: -D wants NAME=VALUE\n");
        return 2;
      }
      vars[def.substr(0, eq)] = def.substr(eq + 1);
    } else if (arg == L"-s" && i + 1 < argc) {
      shots = argv[++i];
    } else if (arg == L"-o" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (script.empty()) {
      script = arg;
    } else {
      fwprintf(stderr, L"usage: uidriver [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT\n");
      return 2;
    }
  }
  if (script.empty()) {
    fwprintf(stderr, L"usage: uidriver [-D NAME=VALUE]... [-s SHOTDIR] [-o LOGFILE] SCRIPT\n");
    return 2;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> log(logPath.empty() ? nullptr : _wfopen(logPath.c_str(), L"wb"),
                                            [](FILE* f) { return f ? fclose(f) : 0; });
  std::vector<ScriptLine> lines;
  std::wstring error;
  int status = 2;
  if (!ReadScript(script, lines, error)) {
    std::string text = "uidriver: " + ToUtf8(error) + "\n";
    fputs(text.c_str(), stderr);
    if (log) fputs(text.c_str(), log.get());
  } else {
    size_t slash = script.find_last_of(L"\\/");
    Driver driver(vars, shots, log.get());
    status = driver.Run(lines, slash == std::wstring::npos ? script : script.substr(slash + 1));
  }
  if (log) {
    fputs(status == 0 ? "RESULT PASS\n" : "RESULT FAIL\n", log.get());
  }
  return status;
}
