#pragma once
// The choices a setup takes from its manifest beyond the package, which stays as it is
// (format 1, byte for byte): a small resource of their own that the builder writes into
// setup.exe beside "InstallData" and the setup reads at its start.
//
// Resource: RT_RCDATA "SETUPOPTIONS" (any language). Layout 1, two bytes:
//   byte 0  1, the layout
//   byte 1  flags: bit 0 set = leave the installation folder unprotected
//           (protect_install_folder = false); bit 1 set = a newer installed version
//           may be replaced by this one ([uninstall] downgrade = "allow"); bit 2 set =
//           the language box comes first (language_dialog = true); the other
//           bits are 0 and ignored (a setup older than a bit ignores it too)
// Each choice is worded so that its default is the safe one: a setup without the
// resource, or with one it cannot read, protects.

#include <cstdint>
#include <span>
#include <vector>

namespace instkit::package {

inline constexpr char16_t kSetupOptionsResource[] = u"SETUPOPTIONS";

struct SetupOptions {
  // A machine-wide installation gives a new installation folder outside Program Files
  // the protection Program Files has (engine/folder_protection.h).
  bool protectInstallFolder = true;
  // The setup installs over a newer installed version of its product instead of
  // refusing (engine/upgrade.h, UpgradeAction::Downgrade).
  bool allowDowngrade = false;
  // The setup shows the box that picks one of the package's languages before the wizard
  // (wizard/language_box.h), unless /LANG= names one.
  bool offerLanguageBox = false;

  bool operator==(const SetupOptions&) const = default;
};

// The resource's bytes for options (layout 1).
std::vector<std::uint8_t> EncodeSetupOptions(const SetupOptions& options);

// The options the resource's bytes hold; the defaults for no bytes (no resource), too
// few, or another layout. Never throws.
SetupOptions DecodeSetupOptions(std::span<const std::uint8_t> bytes);

}  // namespace instkit::package
