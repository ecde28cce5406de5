/*
 * Packs three yes/no choices into a layout byte and a flags byte, and unpacks them so that
 * unreadable input yields the defaults.
 */
#include "package/setup_options.h"

namespace instkit::package {
namespace {

constexpr std::uint8_t kLayout = 1;
// Inverted against its field, so the default options encode as the bytes 1, 0.
constexpr std::uint8_t kUnprotectedFolder = 0x01;
constexpr std::uint8_t kAllowDowngrade = 0x02;
constexpr std::uint8_t kLanguageBox = 0x04;

}  // namespace

std::vector<std::uint8_t> EncodeSetupOptions(const SetupOptions& options) {
  const std::uint8_t flags =
      static_cast<std::uint8_t>((options.protectInstallFolder ? 0 : kUnprotectedFolder) |
                                (options.allowDowngrade ? kAllowDowngrade : 0) |
                                (options.offerLanguageBox ? kLanguageBox : 0));
  return {kLayout, flags};
}

SetupOptions DecodeSetupOptions(std::span<const std::uint8_t> bytes) {
  SetupOptions options;
  // The size test guards both reads, and bytes past the second are ignored: 1, 3 gives an
  // unprotected folder with downgrade allowed.
  if (bytes.size() < 2 || bytes[0] != kLayout) return options;
  options.protectInstallFolder = (bytes[1] & kUnprotectedFolder) == 0;
  options.allowDowngrade = (bytes[1] & kAllowDowngrade) != 0;
  options.offerLanguageBox = (bytes[1] & kLanguageBox) != 0;
  return options;
}

}  // namespace instkit::package
