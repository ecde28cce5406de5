#include "uninstaller/logic/private_folder.h"

#include "base/text.h"

namespace instkit::uninstaller {
namespace {

bool IsSidText(const std::u16string& text) {
  // "S-1-" then numbers separated by single dashes: the only characters ConvertSidToStringSidW
  // writes, and none of them can end an ACE or start another.
  if (!text.starts_with(u"S-1-") || text.size() == 4 || text.back() == u'-') return false;
  for (std::size_t i = 4; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool digit = c >= u'0' && c <= u'9';
    if (!digit && !(c == u'-' && text[i - 1] != u'-')) return false;
  }
  return true;
}

}  // namespace

std::u16string PrivateFolderName(const std::array<std::uint8_t, kPrivateFolderNameBytes>& random) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string name = u"instkit-uninstall-";
  for (const std::uint8_t byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  return name;
}

Result<std::u16string> PrivateFolderDescriptor(const std::u16string& userSid) {
  if (!IsSidText(userSid)) return Problem{"\"" + Utf16ToUtf8(userSid) + "\" is not a SID"};
  // FA: FILE_ALL_ACCESS; BA: Administrators; SY: SYSTEM.
  return u"D:P(A;OICI;FA;;;" + userSid + u")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
}

Result<std::u16string> MakePrivateFolder(platform::Platform& os, const std::u16string& parent,
                                         const std::u16string& userSid, const RandomSource& random) {
  Result<std::u16string> descriptor = PrivateFolderDescriptor(userSid);
  if (!descriptor) return Problem{"no private folder: the user's " + descriptor.problem().text};
  std::u16string base = parent;
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  const std::string where = " under " + Utf16ToUtf8(base);

  for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
    std::array<std::uint8_t, kPrivateFolderNameBytes> bytes{};
    if (!random(bytes)) return Problem{"no private folder" + where + ": the system gave no random bytes"};
    const std::u16string folder = base + PrivateFolderName(bytes);
    const long error = os.CreateProtectedFolder(folder, *descriptor);
    // Someone else's folder, a file or a link at the name: never taken over.
    if (error == platform::kErrorAlreadyExists || error == platform::kErrorFileExists) continue;
    if (error != platform::kErrorSuccess) {
      return Problem{"cannot make the private folder " + Utf16ToUtf8(folder) + ": error " +
                     std::to_string(error)};
    }
    // CreateDirectoryW never makes a link; reading one now means the name was replaced
    // between the two calls, and whatever it leads to is not this folder.
    const std::uint32_t attributes = os.GetAttributes(folder);
    if (attributes == platform::kInvalidFileAttributes ||
        (attributes & platform::kFileAttributeDirectory) == 0 ||
        (attributes & platform::kFileAttributeReparsePoint) != 0) {
      return Problem{"the private folder " + Utf16ToUtf8(folder) + " is not a plain folder once made"};
    }
    return folder + u"\\";
  }
  return Problem{"no private folder" + where + ": something was already at each of " +
                 std::to_string(kPrivateFolderAttempts) + " random names"};
}

}  // namespace instkit::uninstaller
