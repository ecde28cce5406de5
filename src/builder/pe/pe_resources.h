#pragma once
// The resource directory of a Windows executable (PE32+, x64): reading it, and writing a
// copy of the executable whose resources are replaced by a given list.
//
// The writer rebuilds the whole resource directory as one section. When the image's
// resource section is its last section, that section is rewritten; otherwise a new
// last section ".rsrc" is added, and the old one, its bytes left in place and unused,
// is renamed ".oldrsrc" so that tools which find resources by section name find the
// new one. The section's bytes follow the other sections' bytes; a COFF symbol table
// that followed them (an unstripped link leaves one) moves behind it, with its pointer
// fixed. Every other byte keeps its place and meaning; the headers that describe the
// new layout are fixed (section table, SizeOfImage, SizeOfInitializedData, the
// resource data directory, the checksum).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "builder/pe/pe_layout.h"

namespace instkit::builder {

inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtRcData = 10;
inline constexpr std::uint16_t kRtGroupIcon = 14;

// A resource type or name: a 16-bit number, or a string. Strings are kept as stored;
// the lookup of Windows upper-cases the asked name, so MakeName upper-cases ASCII.
struct ResourceName {
  std::uint16_t id = 0;
  std::u16string name;  // empty: the number counts
  bool IsName() const { return !name.empty(); }
  friend bool operator==(const ResourceName&, const ResourceName&) = default;
};
ResourceName MakeName(std::u16string_view name);
inline ResourceName MakeId(std::uint16_t id) { return ResourceName{id, {}}; }
// Directory order: names before numbers, names by code unit, numbers ascending.
bool operator<(const ResourceName& a, const ResourceName& b);

struct Resource {
  ResourceName type;
  ResourceName name;
  std::uint16_t language = 0;  // 0: neutral
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const Resource&, const Resource&) = default;
};

// Sorted by type, name, language (the order of the directory).
using ResourceList = std::vector<Resource>;
void SortResources(ResourceList& list);

// Reads every resource of a PE32+ image. An image without resources gives an empty
// list. Throws PeError for anything that is not a well-formed x64 PE32+ image, or
// whose resource directory points outside the image, loops or is deeper than the
// usual three levels (type, name, language).
ResourceList ReadResources(std::span<const std::uint8_t> image);

// Returns a copy of image whose resource directory holds exactly `resources` (in any
// order; duplicates of type, name and language are refused). When `resources` equals
// what the image already holds, the image is returned byte for byte. A signed image
// that is changed loses its signature first (see DropSignature), since the signature
// would no longer match. Throws PeError when the image is not understood or has no
// room in its headers for the section a rebuilt directory needs.
std::vector<std::uint8_t> WriteResources(std::span<const std::uint8_t> image, ResourceList resources);

// A copy of image without its signature: the certificate table, which a signer puts
// at the end of the file, is cut off, its data directory cleared and the checksum
// fixed. An unsigned image comes back unchanged. Throws PeError when the image is not
// understood, or when its certificate table lies outside the file or is followed by
// bytes other than zeros (cutting it off would lose them).
std::vector<std::uint8_t> DropSignature(std::span<const std::uint8_t> image);

// Adds data as the resource (type, name), replacing every language of that type and
// name already in the list.
void SetResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                 std::uint16_t language, std::vector<std::uint8_t> data);

// Makes an icon file (ICO) the icon group `name`: one RT_ICON per image, numbered with
// the lowest free numbers, and the RT_GROUP_ICON that lists them. A group of that name
// is replaced, with the RT_ICON images no other group uses; the new entries take the
// language of the replaced group, or neutral. Throws PeError when ico is not an icon
// file with at least one image inside its bytes.
void SetIconGroup(ResourceList& list, const ResourceName& name, std::span<const std::uint8_t> ico);

// The first resource of (type, name) in any language, or nullptr.
const Resource* FindResource(const ResourceList& list, const ResourceName& type, const ResourceName& name);

}  // namespace instkit::builder
