#pragma once
// COM on the calling thread for as long as the owner lives (Windows only).

#include <objbase.h>
#include <windows.h>

namespace instkit::platform::win32 {

// CoInitializeEx(COINIT_APARTMENTTHREADED) in the constructor, CoUninitialize in the
// destructor only when the initialisation succeeded (S_OK or S_FALSE, "already
// initialised" counts too and must be balanced as well). A thread already in the
// multi-threaded apartment gets RPC_E_CHANGED_MODE: nothing is undone then. Shell links
// and the folder-browse dialog need it on their thread.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace instkit::platform::win32
