/*
 * Finds the folders that shortcuts and files hang from and gives the looked-up ones a closing
 * backslash, so that a name can be appended directly. In machine scope InitFolders goes through
 * GetShellFolder, which reads the registry first and asks for the known folder second; user scope
 * and PlacePath ask for the known folder alone. A failed lookup travels up as an empty text, so
 * callers must test for that.
 */
#include "engine/shell_folders.h"

#include <algorithm>
#include <vector>

#include "base/little_endian.h"

namespace instkit::engine {
namespace {

using platform::KeyHandle;
using platform::Platform;

constexpr char16_t kShellFoldersKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The value as stored under the Shell Folders key, with one stored terminating NUL
// dropped; empty when the key or the value cannot be read.
std::u16string ReadShellFoldersValue(Platform& os, const std::u16string& valueName) {
  KeyHandle key = 0;
  if (os.OpenKey(platform::kHkeyLocalMachine, kShellFoldersKey, platform::kKeyQueryValue, key) !=
      platform::kErrorSuccess) {
    return {};
  }
  std::u16string result;
  std::uint32_t size = 0;
  // The first query asks for the size alone. Fewer than 2 bytes cannot hold one UTF-16 unit and
  // count as no value.
  if (os.QueryValue(key, valueName, nullptr, nullptr, &size) == platform::kErrorSuccess && size >= 2) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t got = size;
    // The value may change between the two queries; then it counts as unreadable
    // rather than as a path of NULs.
    if (os.QueryValue(key, valueName, nullptr, data.data(), &got) == platform::kErrorSuccess) {
      // The second query may report fewer bytes than the first, so the smaller count rules.
      // Halving drops an odd last byte: 7 bytes give 3 units.
      result.resize(std::min(size, got) / 2);
      for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<char16_t>(GetU16(data.data() + 2 * i));
      }
    }
  }
  os.CloseKey(key);
  // A value of one NUL becomes empty here, which sends GetShellFolder to its fallback.
  if (!result.empty() && result.back() == u'\0') result.pop_back();
  return result;
}

}  // namespace

std::u16string GetShellFolder(Platform& os, const std::u16string& valueName) {
  std::u16string result = ReadShellFoldersValue(os, valueName);
  if (result.empty()) {
    // Only these two names have a fallback; another name stays empty when the registry gives
    // nothing.
    if (valueName == u"Common Programs") {
      result = os.KnownFolderPath(platform::KnownFolder::CommonPrograms);
    } else if (valueName == u"Common Desktop") {
      result = os.KnownFolderPath(platform::KnownFolder::PublicDesktop);
    }
  }
  // An empty result must stay empty: a lone backslash would name the root of the current drive.
  if (!result.empty() && result.back() != u'\\') result.push_back(u'\\');
  return result;
}

namespace {

std::u16string WithBackslash(std::u16string path) {
  if (!path.empty() && path.back() != u'\\') path.push_back(u'\\');
  return path;
}

}  // namespace

std::u16string PlacePath(Platform& os, Place place) { return WithBackslash(os.KnownFolderPath(InfoOf(place).folder)); }

std::uint16_t InitFolders(Platform& os, TFolders& folders, const std::u16string& installFolder, InstallScope scope) {
  // Drops whatever the table held, so entries beyond the fixed ones must be added after this call.
  folders.assign(kFixedFolderCount, TFolder{});
  if (scope == InstallScope::User) {
    folders[kProgramsFolder].Name = WithBackslash(os.KnownFolderPath(platform::KnownFolder::Programs));
    folders[kDesktopFolder].Name = WithBackslash(os.KnownFolderPath(platform::KnownFolder::Desktop));
  } else {
    folders[kProgramsFolder].Name = GetShellFolder(os, u"Common Programs");
    folders[kDesktopFolder].Name = GetShellFolder(os, u"Common Desktop");
  }
  folders[kInstallFolder].Name = installFolder;
  return kFixedFolderCount;
}

}  // namespace instkit::engine
