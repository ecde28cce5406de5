#pragma once
// Functions that only newer systems have, looked up at run time (Windows only).

#include <windows.h>

namespace instkit::platform::win32 {

// The export `name` of a module this process has already loaded (GetModuleHandleW,
// then GetProcAddress), as a pointer of type Function; nullptr when the module is not
// loaded or has no such export. Nothing is loaded and nothing needs freeing.
template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) return nullptr;
  // GetProcAddress gives a FARPROC; the detour through void* silences the cast warning
  // between unrelated function types.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace instkit::platform::win32
