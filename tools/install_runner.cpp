// install-runner.exe: runs the installation engine without a window, for tests and
// benchmarks (never shipped).
//
//   install-runner.exe SETUP_OR_PACKAGE --folder F --name N --org O --lang ru|en
//                      [--cancel-after K]
//
// SETUP_OR_PACKAGE is a setup executable (its "InstallData" resource is installed) or a
// bare compressed package file (read from disk in pieces, so a large package is never
// held in memory). F is taken as the wizard hands it over: a backslash is appended when
// it lacks one. With --cancel-after K the cancel flag is set once the K-th item (counted
// from 1) has ended. The last line printed is "result: Done", "result: Failed" or
// "result: Canceled", and the exit code is 0, 1 or 2 to match, or "result: Done, restart
// needed" and 3010 when an earlier copy of a replaced file waits for the next start to be
// deleted (setup.exe's exit codes, program/exit_codes.h); a command line that
// cannot be used, or an input that cannot be opened or whose header cannot be read,
// exits with 3 and a message on stderr.

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "engine/install.h"
#include "package/package_reader.h"
#include "package/zlib_stream.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/handles.h"
#include "platform/win32/resources.h"
#include "platform/win32/win32_platform.h"
#include "package/format2.h"
#include "program/setup_package.h"
#include "program/setup_run.h"
#include "program/win32/harden_process.h"
#include "program/win32/messages.h"

namespace {

using instkit::SetupExit;
using instkit::platform::win32::UniqueHandle;

constexpr int kUsageExit = 3;

std::u16string U16(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

void PrintLine(FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// A file read from its start in pieces of the caller's size.
class FileInputStream final : public instkit::InputStream {
 public:
  explicit FileInputStream(HANDLE file) : file_(file) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(n > 0x40000000 ? 0x40000000 : n);
    if (!ReadFile(file_, dst, want, &got, nullptr)) {
      throw instkit::Failure("Cannot read the package file (error " + std::to_string(GetLastError()) + ")");
    }
    position_ += got;
    return got;
  }
  std::uint64_t Position() const override { return position_; }

 private:
  HANDLE file_;
  std::uint64_t position_ = 0;
};

class ConsoleObserver final : public instkit::engine::InstallObserver {
 public:
  explicit ConsoleObserver(unsigned long cancelAfter) : cancelAfter_(cancelAfter) {}
  void SetStep(const std::u16string& text) override {
    if (!text.empty()) PrintLine(stdout, "step: " + instkit::Utf16ToUtf8(text));
  }
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override {
    ++items_;
    return cancelAfter_ != 0 && items_ >= cancelAfter_;
  }
  void InstallFailed(const std::string& what) override { PrintLine(stderr, "failure: " + what); }

 private:
  unsigned long cancelAfter_;
  unsigned long items_ = 0;
};

struct Options {
  std::u16string input, folder, name, org;
  bool russian = false;
  unsigned long cancelAfter = 0;
};

std::optional<Options> ParseArguments(int argc, wchar_t** argv) {
  Options options;
  bool haveFolder = false, haveLang = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--folder" && hasValue) {
      options.folder = U16(argv[++i]);
      haveFolder = true;
    } else if (arg == L"--name" && hasValue) {
      options.name = U16(argv[++i]);
    } else if (arg == L"--org" && hasValue) {
      options.org = U16(argv[++i]);
    } else if (arg == L"--lang" && hasValue) {
      const std::wstring lang = argv[++i];
      if (lang != L"ru" && lang != L"en") return std::nullopt;
      options.russian = lang == L"ru";
      haveLang = true;
    } else if (arg == L"--cancel-after" && hasValue) {
      wchar_t* end = nullptr;
      options.cancelAfter = std::wcstoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != L'\0' || options.cancelAfter == 0) return std::nullopt;
    } else if (!arg.empty() && arg[0] != L'-' && options.input.empty()) {
      options.input = U16(argv[i]);
    } else {
      return std::nullopt;
    }
  }
  if (options.input.empty() || !haveFolder || !haveLang) return std::nullopt;
  if (options.folder.empty() || options.folder.back() != u'\\') options.folder += u'\\';
  return options;
}

int Run(const Options& options) {
  UniqueHandle file(CreateFileW(instkit::WidePtr(options.input), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    PrintLine(stderr, "install-runner: cannot open " + instkit::Utf16ToUtf8(options.input));
    return kUsageExit;
  }
  char magic[2] = {};
  DWORD got = 0;
  const bool isExecutable =
      ReadFile(file.get(), magic, 2, &got, nullptr) && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
  SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);

  instkit::platform::win32::UniqueModule module;
  std::span<const std::uint8_t> resourceBytes;
  if (isExecutable) {
    module = instkit::platform::win32::OpenResourceModule(options.input);
    const auto resource = module ? instkit::platform::win32::FindRcData(module.get(), L"InstallData")
                                 : std::optional<std::span<const std::uint8_t>>();
    if (!resource) {
      PrintLine(stderr,
                "install-runner: no \"InstallData\" resource in " + instkit::Utf16ToUtf8(options.input));
      return kUsageExit;
    }
    resourceBytes = *resource;
  }
  // A package file is read from disk in pieces as the run goes, never held whole.
  const auto openPackage = [&]() -> std::unique_ptr<instkit::InputStream> {
    if (isExecutable) return std::make_unique<instkit::MemoryReader>(resourceBytes);
    SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    return std::make_unique<FileInputStream>(file.get());
  };

  // A format 2 package file is read whole: its chunks are decoded on several threads.
  std::vector<std::uint8_t> fileBytes;
  if (!isExecutable) {
    std::uint8_t start[instkit::package::kFormat2Magic.size()] = {};
    DWORD read = 0;
    if (ReadFile(file.get(), start, sizeof start, &read, nullptr) &&
        instkit::package::FormatOf({start, read}) == instkit::package::PackageFormat::Two) {
      LARGE_INTEGER size{};
      if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) {
        PrintLine(stderr, "install-runner: cannot read " + instkit::Utf16ToUtf8(options.input));
        return kUsageExit;
      }
      fileBytes.resize(static_cast<std::size_t>(size.QuadPart));
      SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
      if (!ReadFile(file.get(), fileBytes.data(), static_cast<DWORD>(fileBytes.size()), &read, nullptr) ||
          read != fileBytes.size()) {
        PrintLine(stderr, "install-runner: cannot read " + instkit::Utf16ToUtf8(options.input));
        return kUsageExit;
      }
      resourceBytes = fileBytes;
    }
  }
  const bool format2 = instkit::package::FormatOf(resourceBytes) == instkit::package::PackageFormat::Two;

  // Format 1's body offset is known only by reading the header, as the wizard does at
  // start; format 2's header block is read alone. The package is not checked first: the
  // engine's own checks stop a damaged one.
  instkit::engine::InstallInput input;
  instkit::package::PackageHeader header;
  try {
    if (format2) {
      header = instkit::ReadSetupHeader(resourceBytes, input.bodyOffset);
    } else {
      const std::unique_ptr<instkit::InputStream> headerSource = openPackage();
      instkit::package::InflateStream inflater(*headerSource);
      header = instkit::package::ReadPackageHeader(inflater);
      input.bodyOffset = inflater.Position();
    }
  } catch (const std::exception& e) {
    PrintLine(stderr, std::string("install-runner: the package header cannot be read: ") + e.what());
    return kUsageExit;
  }
  if (format2) {
    instkit::SetSetupPackage(input, resourceBytes, 0);
    try {
      const instkit::package::Package2Head head = instkit::package::ReadPackage2Head(resourceBytes);
      instkit::SetSetupScope(input, instkit::ReadSetupScope(resourceBytes),
                             instkit::package::ReadPackage2Tables(head, resourceBytes).body);
    } catch (const std::exception& e) {
      PrintLine(stderr, std::string("install-runner: the package's tables cannot be read: ") + e.what());
      return kUsageExit;
    }
  } else {
    input.compressedPackage = openPackage();
  }
  input.installFolder = options.folder;
  input.userName = options.name;
  input.organization = options.org;
  input.title = header.title;
  input.langIndex = options.russian ? 0 : 1;
  input.steps = instkit::StepTextsIn(input.langIndex);

  // COM serves the shell link object on this thread, as at the wizard's start.
  const instkit::platform::win32::ComApartment com;
  instkit::platform::win32::Win32Platform os;
  ConsoleObserver observer(options.cancelAfter);
  const SetupExit result = instkit::RunSetup(os, input, observer, nullptr);
  PrintLine(stdout, result == SetupExit::Installed       ? "result: Done"
                    : result == SetupExit::RestartNeeded ? "result: Done, restart needed"
                    : result == SetupExit::Canceled      ? "result: Canceled"
                                                         : "result: Failed");
  return instkit::ProcessCode(result);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // It installs the same packages as the setup, so it loads DLLs under the same rule.
  instkit::HardenProcess();
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    PrintLine(stderr,
              "usage: install-runner.exe SETUP_OR_PACKAGE --folder F --name N --org O --lang ru|en "
              "[--cancel-after K]");
    return kUsageExit;
  }
  try {
    return Run(*options);
  } catch (const std::exception& e) {
    PrintLine(stderr, std::string("install-runner: ") + e.what());
    return kUsageExit;
  }
}
