#pragma once
// The start-up check of the program's own package (CheckSetupPackage: format 1's whole
// walk, format 2's head, tables and compressed bytes' CRCs) on a worker thread, while the window already shows what the header holds. The worker
// never touches a window: it reports to the window thread by PostMessage only, and the
// window takes the result from here once the last message has come. Windows only.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "package/package_validator.h"

namespace instkit::wizard {

// Posted to the window while format 1's check runs: wParam is the number of compressed
// bytes read so far (of the package's compressed size). Format 2's check, which
// decompresses no file data, posts none.
inline constexpr UINT kCheckProgressMessage = WM_APP + 1;
// Posted once, when the check has ended; Result() is then ready.
inline constexpr UINT kCheckDoneMessage = WM_APP + 2;

class PackageCheckThread {
 public:
  PackageCheckThread() = default;
  PackageCheckThread(const PackageCheckThread&) = delete;
  PackageCheckThread& operator=(const PackageCheckThread&) = delete;
  ~PackageCheckThread() { Stop(); }

  // Starts the walk over compressed (which must stay mapped until the thread has
  // ended). False when the thread cannot be started; the caller then checks in place.
  bool Start(std::span<const std::uint8_t> compressed, HWND window);
  // Ends the walk at its next read (its result is then a fault) and waits for the
  // thread. Nothing happens when no thread runs.
  void Stop();
  // The walk's result; waits for the thread first. Valid after kCheckDoneMessage.
  const package::PackageCheck& Result();

 private:
  static DWORD WINAPI Run(void* self);

  std::span<const std::uint8_t> compressed_;
  HWND window_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  package::PackageCheck result_;
};

}  // namespace instkit::wizard
