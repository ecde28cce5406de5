#pragma once
// The manifest's [publish] table as setup.exe carries it, for `instkit winget` to read
// from the built setup: a resource of its own beside "InstallData", so the package's
// bytes stay what they are. The setup itself never reads it.
//
// Resource: RT_RCDATA "PUBLISHINFO" (neutral language). Layout 1:
//   byte 0  1, the layout
//   then three texts in this order: identifier (empty: the [uninstall] id), license,
//   short description; each a 16-bit little-endian count of bytes and that many bytes
//   of UTF-8. Nothing follows.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "builder/manifest/manifest.h"

namespace instkit::builder {

inline constexpr char16_t kPublishInfoResource[] = u"PUBLISHINFO";

// The resource's bytes (layout 1). Throws Failure for a text over 65535 bytes, which
// the manifest's limits never let through.
std::vector<std::uint8_t> EncodePublishInfo(const PublishInfo& info);

// The texts the bytes hold; nullopt for another layout, a count that leaves the bytes,
// bytes after the last text, or a text that is not UTF-8. Never throws.
std::optional<PublishInfo> DecodePublishInfo(std::span<const std::uint8_t> bytes);

}  // namespace instkit::builder
