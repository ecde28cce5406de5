// Start-up benchmark (Windows, run under Wine by bench/startup.sh):
//   bench_startup.exe [--runs N] [--inflate PACKAGE]... SETUP.EXE...
// For each setup program: the time from CreateProcessW until the first visible
// top-level window of that process (the wizard's window, or the error box of a
// program without a package), the median and the fastest of N runs; the window is
// then closed (page 0 closes without a question). For each PACKAGE (the zlib stream a
// setup program carries): the time to inflate it alone, from memory, with the same
// streaming inflater the wizard uses, into a 1 KiB buffer and a 64 KiB one.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/zlib_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Found {
  DWORD pid;
  HWND window;
};

HWND FirstVisibleWindow(DWORD pid) {
  Found found{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == f->pid && IsWindowVisible(w)) {
          f->window = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// One start: milliseconds until a window shows, or a negative number on failure.
double TimeOneStart(const std::wstring& exe) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  Clock::time_point start = Clock::now();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return -1;
  double result = -2;
  HWND window = nullptr;
  while (Ms(Clock::now() - start) < 120000) {
    window = FirstVisibleWindow(info.dwProcessId);
    if (window) {
      result = Ms(Clock::now() - start);
      break;
    }
    if (WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  if (window) {
    // The wizard closes on WM_CLOSE at page 0; an error box ends with its OK.
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (std::wstring(cls) == L"#32770")
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    else
      PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return result;
}

void InflateAlone(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::vector<std::uint8_t> compressed((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  if (compressed.empty()) {
    fwprintf(stdout, L"inflate %ls: cannot read\n", path.c_str());
    return;
  }
  for (std::size_t chunk : {std::size_t{1024}, std::size_t{65536}}) {
    std::vector<std::uint8_t> buffer(chunk);
    Clock::time_point start = Clock::now();
    std::uint64_t total = 0;
    try {
      instkit::package::InflateStream inflate(compressed);
      while (std::size_t n = inflate.ReadSome(buffer.data(), buffer.size())) total += n;
    } catch (const std::exception& e) {
      fprintf(stdout, "inflate: damaged package: %s\n", e.what());
      return;
    }
    double ms = Ms(Clock::now() - start);
    fwprintf(stdout,
             L"inflate alone %ls: %.0f ms for %llu bytes (%llu compressed), %.0f MB/s, %zu-byte buffer\n",
             path.c_str(), ms, static_cast<unsigned long long>(total),
             static_cast<unsigned long long>(compressed.size()), total / 1e6 / (ms / 1000.0), chunk);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 5;
  std::vector<std::wstring> packages, programs;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--runs" && i + 1 < argc) {
      runs = std::max(1, _wtoi(argv[++i]));
    } else if (arg == L"--inflate" && i + 1 < argc) {
      packages.push_back(argv[++i]);
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty() && packages.empty()) {
    fwprintf(stderr, L"usage: bench_startup [--runs N] [--inflate PACKAGE]... SETUP.EXE...\n");
    return 2;
  }
  int status = 0;
  for (const std::wstring& exe : programs) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      double ms = TimeOneStart(exe);
      if (ms < 0) {
        fwprintf(stdout, L"startup %ls: no window shown (%ls)\n", exe.c_str(),
                 ms == -1 ? L"CreateProcessW failed" : L"ended or timed out");
        status = 1;
        break;
      }
      times.push_back(ms);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    fwprintf(stdout, L"startup %ls: window shown after %.0f ms (median of %zu runs; fastest %.0f ms)\n",
             exe.c_str(), times[times.size() / 2], times.size(), times.front());
    fflush(stdout);
  }
  for (const std::wstring& p : packages) InflateAlone(p);
  return status;
}
