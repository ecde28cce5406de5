#pragma once
// Thin, move-only owners of Win32 resources (Windows only). One template,
// UniqueResource<Traits>, owns every kind of handle the programs free by hand: a
// registry key, a kernel handle, a loaded module, a GDI object (font, brush...), an
// icon. A traits class per kind says what "none" is and how the kind is released.
// Each owner releases what it holds in its destructor; Attach takes over a raw value
// (releasing the previous one), Detach gives it up without releasing it. Receive()
// releases the current value and returns the address to pass as an out-parameter of the
// call that fills it. ComPtr owns one reference to a COM interface.

#include <unknwn.h>
#include <windows.h>

#include <utility>

namespace instkit::platform::win32 {

// Traits: `Handle` the raw type; None() the value that holds nothing; Valid(h) whether h
// is something to release; Release(h) releases a valid h and returns true when that
// succeeded.
template <typename Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  ~UniqueResource() { Close(); }
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.Detach()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::Valid(handle_); }
  void Attach(Handle handle) {
    Close();
    handle_ = handle;
  }
  Handle Detach() { return std::exchange(handle_, Traits::None()); }
  Handle* Receive() {
    Close();
    return &handle_;
  }
  // The release's result: true when nothing was held or it was released cleanly.
  bool Close() {
    Handle handle = Detach();
    return !Traits::Valid(handle) || Traits::Release(handle);
  }

 private:
  Handle handle_ = Traits::None();
};

// True for the predefined keys (HKEY_CLASSES_ROOT .. HKEY_DYN_DATA), which are never
// closed by these owners. They are sign-extended 32-bit values on x64.
inline bool IsPredefinedKey(HKEY key) {
  const auto v = reinterpret_cast<ULONG_PTR>(key);
  const auto first = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000)));
  return v >= first && v <= first + 6;
}

struct HkeyTraits {
  using Handle = HKEY;
  static Handle None() { return nullptr; }
  static bool Valid(Handle key) { return key != nullptr; }
  static bool Release(Handle key) { return IsPredefinedKey(key) || RegCloseKey(key) == ERROR_SUCCESS; }
};

// Both nullptr and INVALID_HANDLE_VALUE mean "none" (CreateFileW gives the latter on
// failure, most other calls the former).
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static bool Valid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static bool Release(Handle handle) { return CloseHandle(handle) != FALSE; }
};

// A module from LoadLibraryExW.
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle None() { return nullptr; }
  static bool Valid(Handle module) { return module != nullptr; }
  static bool Release(Handle module) { return FreeLibrary(module) != FALSE; }
};

// A GDI object made by the program (CreateFontW, CreateSolidBrush...); never a stock
// object, which is not the program's to delete.
template <typename Object>
struct GdiObjectTraits {
  using Handle = Object;
  static Handle None() { return nullptr; }
  static bool Valid(Handle object) { return object != nullptr; }
  static bool Release(Handle object) { return DeleteObject(object) != FALSE; }
};

// An icon made by the program (CreateIconFromResourceEx, LoadImage without LR_SHARED).
struct IconTraits {
  using Handle = HICON;
  static Handle None() { return nullptr; }
  static bool Valid(Handle icon) { return icon != nullptr; }
  static bool Release(Handle icon) { return DestroyIcon(icon) != FALSE; }
};

using UniqueHkey = UniqueResource<HkeyTraits>;
using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueFont = UniqueResource<GdiObjectTraits<HFONT>>;
using UniqueIcon = UniqueResource<IconTraits>;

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
