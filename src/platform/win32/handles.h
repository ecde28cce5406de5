#pragma once
// Thin, move-only owners of Win32 resources (Windows only): a registry key, a kernel
// handle, a loaded module and a COM interface pointer. Each releases what it holds in
// its destructor; Attach takes over a raw value (releasing the previous one), Detach
// gives it up without releasing it. Receive() releases the current value and returns
// the address to pass as an out-parameter of the call that fills it.

#include <unknwn.h>
#include <windows.h>

#include <utility>

namespace instkit::platform::win32 {

// True for the predefined keys (HKEY_CLASSES_ROOT .. HKEY_DYN_DATA), which are never
// closed by these owners. They are sign-extended 32-bit values on x64.
inline bool IsPredefinedKey(HKEY key) {
  const auto v = reinterpret_cast<ULONG_PTR>(key);
  const auto first = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000)));
  return v >= first && v <= first + 6;
}

class UniqueHkey {
 public:
  UniqueHkey() = default;
  explicit UniqueHkey(HKEY key) : key_(key) {}
  ~UniqueHkey() { Close(); }
  UniqueHkey(UniqueHkey&& other) noexcept : key_(other.Detach()) {}
  UniqueHkey& operator=(UniqueHkey&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  UniqueHkey(const UniqueHkey&) = delete;
  UniqueHkey& operator=(const UniqueHkey&) = delete;

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  void Attach(HKEY key) {
    Close();
    key_ = key;
  }
  HKEY Detach() { return std::exchange(key_, nullptr); }
  HKEY* Receive() {
    Close();
    return &key_;
  }
  // RegCloseKey's result (ERROR_SUCCESS when nothing was held or the key is predefined).
  LONG Close() {
    HKEY key = Detach();
    return key && !IsPredefinedKey(key) ? RegCloseKey(key) : ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

// A kernel handle; both nullptr and INVALID_HANDLE_VALUE mean "none" (CreateFileW gives
// the latter on failure, most other calls the former).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Detach()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Attach(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  HANDLE Detach() { return std::exchange(handle_, nullptr); }
  // CloseHandle's result: true when nothing was held or the handle closed cleanly.
  bool Close() {
    HANDLE handle = Detach();
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A module from LoadLibraryExW, freed with FreeLibrary.
class UniqueModule {
 public:
  UniqueModule() = default;
  explicit UniqueModule(HMODULE module) : module_(module) {}
  ~UniqueModule() { Close(); }
  UniqueModule(UniqueModule&& other) noexcept : module_(other.Detach()) {}
  UniqueModule& operator=(UniqueModule&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  UniqueModule(const UniqueModule&) = delete;
  UniqueModule& operator=(const UniqueModule&) = delete;

  HMODULE get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  void Attach(HMODULE module) {
    Close();
    module_ = module;
  }
  HMODULE Detach() { return std::exchange(module_, nullptr); }
  void Close() {
    if (HMODULE module = Detach()) FreeLibrary(module);
  }

 private:
  HMODULE module_ = nullptr;
};

// One counted reference to a COM interface, released in the destructor.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}  // takes over the caller's reference
  ~ComPtr() { Release(); }
  ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Attach(T* p) {
    Release();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // For CoCreateInstance and QueryInterface.
  void** Receive() {
    Release();
    return reinterpret_cast<void**>(&p_);
  }
  void Release() {
    if (T* p = Detach()) p->Release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace instkit::platform::win32
