#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/win32/win32_platform.h"
#include "undo_env.h"

namespace instkit::test {
namespace {

std::u16string U16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

class Win32UndoEnv final : public UndoEnv {
 public:
  Win32UndoEnv() {
    static std::atomic<int> serial{0};
    const std::wstring tag =
        L"instkit-undo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + tag + L"\\";
    std::filesystem::create_directories(root_);
    keyBase_ = L"Software\\" + tag;
  }
  ~Win32UndoEnv() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, keyBase_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, keyBase_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  platform::Platform& Os() override { return os_; }
  std::u16string Root() override { return U16(root_); }
  std::u16string KeyBase() override { return U16(keyBase_); }
  // Wine 8 makes no link of its own (CreateSymbolicLinkW succeeds and makes nothing,
  // FSCTL_SET_REPARSE_POINT is not supported), and its RemoveDirectoryW on a Unix link to
  // a folder removes the target's folder when that is empty: the undo's link cases run in
  // memory, and through uninstall.exe under Wine as far as Wine allows.
  bool MakeLink(const std::u16string&, const std::u16string&) override { return false; }

 private:
  platform::win32::Win32Platform os_;
  std::wstring root_;
  std::wstring keyBase_;
};

}  // namespace

std::unique_ptr<UndoEnv> MakeUndoEnv() { return std::make_unique<Win32UndoEnv>(); }

}  // namespace instkit::test
