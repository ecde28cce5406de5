// The icon group of an executable: an icon file (ICO) split into RT_ICON images and the
// RT_GROUP_ICON directory that lists them.

#include <set>

#include "base/little_endian.h"
#include "builder/pe_resources.h"

namespace instkit::builder {
namespace {

// An icon file and a group directory share the 6-byte header (reserved 0, type 1,
// image count). An icon file's 16-byte entries end with the image's size and file
// offset; a group's 14-byte entries repeat the first 12 bytes and end with the
// RT_ICON number.
constexpr std::size_t kIconReserved = 0;
constexpr std::size_t kIconType = 2;
constexpr std::size_t kIconCount = 4;
constexpr std::size_t kIconHeaderSize = 6;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kFileEntryBytes = 8;
constexpr std::size_t kFileEntryOffset = 12;
constexpr std::size_t kSharedEntrySize = 12;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kGroupEntryId = 12;

}  // namespace

void SetIconGroup(ResourceList& list, const ResourceName& name, std::span<const std::uint8_t> ico) {
  if (ico.size() < kIconHeaderSize || GetU16(ico, kIconReserved) != 0 || GetU16(ico, kIconType) != kTypeIcon)
    throw PeError("not an icon file (ICO header)");
  const std::uint16_t count = GetU16(ico, kIconCount);
  if (count == 0) throw PeError("the icon file holds no image");
  if (kIconHeaderSize + std::uint64_t{kFileEntrySize} * count > ico.size())
    throw PeError("the icon file is cut short in its directory");
  struct Image {
    std::span<const std::uint8_t> entry;  // the part of the directory entry a group repeats
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Image> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = kIconHeaderSize + kFileEntrySize * static_cast<std::size_t>(i);
    const std::uint32_t size = GetU32(ico, at + kFileEntryBytes);
    const std::uint32_t offset = GetU32(ico, at + kFileEntryOffset);
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
      throw PeError("icon image " + std::to_string(i + 1) + " lies outside the icon file");
    }
    images.push_back({ico.subspan(at, kSharedEntrySize), ico.subspan(offset, size)});
  }

  // The images of the group being replaced, unless another group lists them too.
  std::uint16_t language = 0;
  std::set<std::uint16_t> oldImages, keptImages;
  for (const Resource& r : list) {
    if (!(r.type == MakeId(kRtGroupIcon))) continue;
    const bool replaced = r.name == name;
    if (replaced) language = r.language;
    const std::size_t n = r.data.size() >= kIconHeaderSize ? GetU16(r.data, kIconCount) : 0;
    for (std::size_t i = 0; i < n && kIconHeaderSize + kGroupEntrySize * (i + 1) <= r.data.size(); ++i) {
      (replaced ? oldImages : keptImages)
          .insert(GetU16(r.data, kIconHeaderSize + kGroupEntrySize * i + kGroupEntryId));
    }
  }
  std::erase_if(list, [&](const Resource& r) {
    if (r.type == MakeId(kRtGroupIcon)) return r.name == name;
    return r.type == MakeId(kRtIcon) && !r.name.IsName() && oldImages.count(r.name.id) &&
           !keptImages.count(r.name.id);
  });

  std::set<std::uint16_t> used;
  for (const Resource& r : list) {
    if (r.type == MakeId(kRtIcon) && !r.name.IsName()) used.insert(r.name.id);
  }
  std::vector<std::uint8_t> group = {
      0, 0, 1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  std::uint16_t next = 1;
  for (const Image& img : images) {
    while (used.count(next)) ++next;
    if (next == 0) throw PeError("no free icon numbers left");
    used.insert(next);
    list.push_back(
        Resource{MakeId(kRtIcon), MakeId(next), language, 0, {img.bytes.begin(), img.bytes.end()}});
    group.insert(group.end(), img.entry.begin(), img.entry.end());
    group.push_back(static_cast<std::uint8_t>(next));
    group.push_back(static_cast<std::uint8_t>(next >> 8));
  }
  list.push_back(Resource{MakeId(kRtGroupIcon), name, language, 0, std::move(group)});
  SortResources(list);
}

}  // namespace instkit::builder
