// A program that stays running, for the tests of files in use: started from an installed
// file, it holds that file as a running program's image, which Windows (and Wine) lets be
// renamed but not deleted, the case of a product's program left open by its user.
// Usage: running_program.exe STARTED STOP: writes the file STARTED once it runs, and ends
// when the file STOP appears (or after two minutes, so that a failed test leaves nothing).

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HANDLE started = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (started == INVALID_HANDLE_VALUE) return 3;
  CloseHandle(started);
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  return 0;
}
