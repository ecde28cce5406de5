/*
 * Gives the wizard what it needs from the setup module and the machine before it installs: the
 * embedded install data, the option flags, the package icon, decoded text, free space and the
 * folder to propose. The functions share no state and can be called in any order. Only the install
 * data is mandatory, so its absence throws, while absent options are decoded from an empty span.
 * The proposed folder comes from a previous installation if one is found, otherwise from the
 * package's default for the scope.
 */
#include "wizard/install_data.h"

#include <limits>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "engine/shell_folders.h"
#include "program/setup_package.h"
#include "package/ico_file.h"
#include "package/setup_options.h"
#include "platform/win32/resources.h"
#include "platform/win32/win32_platform.h"
#include "program/win32/elevation.h"
#include "wizard/logic/folder_space.h"
#include "wizard/logic/previous_folder.h"
#include "wizard/logic/scope_choice.h"

namespace instkit::wizard {

// The span owns nothing: it views the module's resource, so the module must stay loaded while the
// span is in use.
std::span<const std::uint8_t> FindInstallData(HMODULE module) {
  const auto data = platform::win32::FindRcData(module, L"InstallData");
  if (!data) throw Failure("InstallData resource not found or cannot be loaded");
  return *data;
}

namespace {

// Whether the process runs as the LocalSystem account (S-1-5-18), as management tools
// start setups.
bool RunsAsSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // TOKEN_USER holds a pointer to a SID that Windows writes behind it in this same buffer, so the
  // buffer must be aligned for the struct and outlive the SID check.
  alignas(TOKEN_USER) unsigned char buffer[256] = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  if (!read) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

}  // namespace

void NoteSystemProfile(platform::Platform& os, engine::InstallScope scope, LogSink* log) {
  if (log == nullptr || scope != engine::InstallScope::User) return;
  if (const std::optional<std::string> line = SystemProfileLine(os, scope, RunsAsSystem())) log->Write(*line);
}

// An unelevated process gets false without the options being read.
bool ProtectsInstallFolder(HMODULE module) {
  if (!RunsElevated()) return false;
  const auto options = platform::win32::FindRcData(module, L"SETUPOPTIONS");
  return package::DecodeSetupOptions(options ? *options : std::span<const std::uint8_t>())
      .protectInstallFolder;
}

bool OffersLanguageBox(HMODULE module) {
  const auto options = platform::win32::FindRcData(module, L"SETUPOPTIONS");
  return package::DecodeSetupOptions(options ? *options : std::span<const std::uint8_t>()).offerLanguageBox;
}

bool AllowsDowngrade(HMODULE module) {
  const auto options = platform::win32::FindRcData(module, L"SETUPOPTIONS");
  return package::DecodeSetupOptions(options ? *options : std::span<const std::uint8_t>()).allowDowngrade;
}

// Returns an empty icon when no image is selected for the size, but throws when the selected image
// is too large or Windows rejects it.
platform::win32::UniqueIcon CreatePackageIcon(std::span<const std::uint8_t> ico, int size) {
  auto image = package::SelectIconImage(ico, size);
  if (!image) return {};
  if (image->bytes.size() > std::numeric_limits<DWORD>::max()) throw DamagedData("icon: image too large");
  // The API takes a non-const pointer but only reads the image.
  HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image->bytes.data()),
                                        static_cast<DWORD>(image->bytes.size()), TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
  if (!icon) throw DamagedData("icon: image cannot be shown");
  return platform::win32::UniqueIcon(icon);
}

std::u16string DecodeAnsi(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // The API takes the length as an int, and a negative length would mean NUL-terminated input.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw Failure("text too large");
  const auto* source = reinterpret_cast<const char*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  // The first call only measures. As the length is explicit, no terminating NUL is counted: in a
  // single-byte code page, 5 bytes give 5 units.
  const int units = MultiByteToWideChar(CP_ACP, 0, source, length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, source, length, text.data(), units);
  return ToU16(text);
}

std::uint64_t FreeBytesOfDrive(const std::u16string& drive) {
  platform::win32::Win32Platform os;
  std::uint64_t freeToCaller = 0;
  // A result of 0 can mean a full drive, an empty name or a failed query.
  if (drive.empty() || !os.FreeSpace(FreeSpaceQueryPath(drive), freeToCaller)) return 0;
  return freeToCaller;
}

std::u16string ProposedFolder(const package::PackageHeader& header, const package::PackageBody& body,
                              const package::PackageScope& scope, engine::InstallScope run, LogSink* log) {
  const ExpandText expand = [](const std::u16string& text) {
    const std::wstring wide = ToWide(text);
    const DWORD needed = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    // Failure and overlong results both become empty text.
    if (needed == 0 || needed > 32768) return std::u16string();
    std::wstring expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), needed);
    // The environment can change between the two calls; a count above needed means the buffer was
    // too small and its content is unusable.
    if (written == 0 || written > needed) return std::u16string();
    // For C:\Apps both calls return 8, and the text keeps 7 units.
    expanded.resize(written - 1);  // the count holds the terminating NUL
    return ToU16(expanded);
  };
  platform::win32::Win32Platform os;
  const std::optional<PreviousInstallation> previous = FindPreviousInstallation(os, body, expand);
  if (!previous) return ExpandDefaultFolder(os, DefaultFolderForScope(header.defaultFolder, scope, run));
  if (log)
    log->Write("previous installation " + Utf16ToUtf8(previous->folder) + " (" +
               Utf16ToUtf8(previous->keyPath) + ")");
  return previous->folder;
}

}  // namespace instkit::wizard
