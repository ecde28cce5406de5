#pragma once
// The machines the platform contract runs on. Each gives a Platform and a workspace the
// test owns (a registry key under HKEY_CURRENT_USER and a folder), plus the few checks
// a test needs from outside the interface: reading a file and a link back, and making a
// file read-only or in use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "platform/platform.h"

namespace instkit::platform::testing {

class TestMachine {
 public:
  virtual ~TestMachine() = default;
  virtual Platform& os() = 0;
  // A folder that exists, is empty at the start and is removed afterwards (no trailing
  // backslash).
  virtual const std::u16string& Folder() const = 0;
  // A subkey path of HKEY_CURRENT_USER that exists and is removed afterwards.
  virtual const std::u16string& KeyPath() const = 0;
  virtual std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) = 0;
  virtual std::optional<ShellLinkRecord> ReadLink(const std::u16string& path) = 0;
  virtual void MakeReadOnly(const std::u16string& path) = 0;
  // Keeps the file open until the machine is destroyed, shared for reading only (so it
  // can be read but not written or deleted).
  virtual void HoldOpen(const std::u16string& path) = 0;
  // Whether opening a read-only file for writing fails, as on Windows. Wine maps the
  // read-only attribute onto the Unix permission bits, which root does not obey.
  virtual bool ReadOnlyRefusesWriting() const { return true; }
  // A drive letter with a colon that the machine does not have ("Q:").
  virtual std::u16string MissingDrive() const = 0;
};

class MemoryMachine : public TestMachine {
 public:
  static constexpr const char* kName = "Memory";
  MemoryMachine() {
    os_.AddFolder(folder_);
    os_.AddKey(kHkeyCurrentUser, keyPath_);
  }
  Platform& os() override { return os_; }
  const std::u16string& Folder() const override { return folder_; }
  const std::u16string& KeyPath() const override { return keyPath_; }
  std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) override {
    return os_.FileContents(path);
  }
  std::optional<ShellLinkRecord> ReadLink(const std::u16string& path) override { return os_.LinkAt(path); }
  void MakeReadOnly(const std::u16string& path) override { os_.SetReadOnly(path, true); }
  void HoldOpen(const std::u16string& path) override { os_.SetLocked(path, true); }
  std::u16string MissingDrive() const override { return u"Q:"; }

 private:
  MemoryPlatform os_;
  std::u16string folder_ = u"C:\\Users\\tester\\AppData\\Local\\Temp\\instkit-tests";
  std::u16string keyPath_ = u"Software\\instkit-tests";
};

#ifdef INSTKIT_TEST_WIN32
// The real Win32Platform: the registry of the Wine prefix (or of Windows) and a folder
// under the temp folder. Defined in win32_machine.cpp.
class Win32Machine : public TestMachine {
 public:
  static constexpr const char* kName = "Win32";
  Win32Machine();
  ~Win32Machine() override;
  Platform& os() override;
  const std::u16string& Folder() const override { return folder_; }
  const std::u16string& KeyPath() const override { return keyPath_; }
  std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) override;
  std::optional<ShellLinkRecord> ReadLink(const std::u16string& path) override;
  void MakeReadOnly(const std::u16string& path) override;
  void HoldOpen(const std::u16string& path) override;
  bool ReadOnlyRefusesWriting() const override;
  std::u16string MissingDrive() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::u16string folder_;
  std::u16string keyPath_;
};
#endif

}  // namespace instkit::platform::testing
