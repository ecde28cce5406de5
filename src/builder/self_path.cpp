/*
 * Finds the running executable's folder, builds an ordered list of folders to search, and looks a
 * file up in it. An unknown folder is passed on as an empty path, not an error, and only shortens
 * the list.
 */
#include "builder/self_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "builder/manifest/utf8_path.h"

namespace instkit::builder {

std::filesystem::path SelfDirectory() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result that fills the buffer means the path was cut off, so the buffer doubles and the
    // call is repeated: 260 characters, then 520.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
#endif
}

StubFolders StubLookupFolders(const std::filesystem::path& selfDir, const char* stubsVariable) {
  StubFolders folders;
  if (!selfDir.empty()) {
    folders.push_back(selfDir);
    // Normalised as text, without touching the disk: /opt/bin gives /opt/share/instkit.
    folders.push_back((selfDir / ".." / "share" / "instkit").lexically_normal());
  }
  if (stubsVariable != nullptr && *stubsVariable != '\0') folders.push_back(PathFromUtf8(stubsVariable));
  return folders;
}

std::optional<std::filesystem::path> FindStub(const StubFolders& folders, std::string_view name) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    const std::filesystem::path candidate = folder / PathFromUtf8(name);
    // With ec, a missing or unreadable folder gives false instead of throwing, and the search
    // moves on.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string FolderList(const StubFolders& folders) {
  if (folders.empty()) return "any folder (the program's own folder is unknown and INSTKIT_STUBS is not set)";
  std::string list;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) list += i + 1 == folders.size() ? " and " : ", ";
    list += PathToUtf8(folders[i]);
  }
  return list;
}

}  // namespace instkit::builder
