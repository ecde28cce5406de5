// The icon group of an executable: an icon file (ICO) split into RT_ICON images and the
// RT_GROUP_ICON directory that lists them.

#include <set>

#include "base/little_endian.h"
#include "builder/pe/pe_resources.h"
#include "package/ico_file.h"

namespace instkit::builder {
namespace {

// A group directory has the icon file's 6-byte header (reserved 0, type 1, image
// count) and 14-byte entries: the first 12 bytes of the file's entry, then the RT_ICON
// number.
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kSharedEntrySize = 12;
constexpr std::size_t kGroupEntryId = 12;
constexpr std::uint16_t kTypeIcon = 1;

// Why the icon file cannot make a group, in the builder's words.
std::string IconProblem(const package::IcoFile& file) {
  if (!file.fault) return file.type == kTypeIcon ? std::string() : "not an icon file (ICO header)";
  switch (file.fault->defect) {
    case package::IcoDefect::ShortHeader:
    case package::IcoDefect::Reserved:
    case package::IcoDefect::NotAnIcon:
      return "not an icon file (ICO header)";
    case package::IcoDefect::NoImage:
      return "the icon file holds no image";
    case package::IcoDefect::DirectoryCut:
      return "the icon file is cut short in its directory";
    case package::IcoDefect::ImageOutside:
      return "icon image " + std::to_string(file.fault->image + 1) + " lies outside the icon file";
  }
  return "not an icon file";
}

}  // namespace

void SetIconGroup(ResourceList& list, const ResourceName& name, std::span<const std::uint8_t> ico) {
  // A group-icon resource wants type 1; the setup's own reader also takes 0.
  const package::IcoFile file = package::ParseIco(ico);
  if (const std::string problem = IconProblem(file); !problem.empty()) throw PeError(problem);
  const std::uint16_t count = file.count;

  // The images of the group being replaced, unless another group lists them too.
  std::uint16_t language = 0;
  std::set<std::uint16_t> oldImages, keptImages;
  for (const Resource& r : list) {
    if (!(r.type == MakeId(kRtGroupIcon))) continue;
    const bool replaced = r.name == name;
    if (replaced) language = r.language;
    const std::size_t n = r.data.size() >= package::kIcoHeaderSize ? GetU16(r.data, package::kIcoCountAt) : 0;
    for (std::size_t i = 0; i < n && package::kIcoHeaderSize + kGroupEntrySize * (i + 1) <= r.data.size();
         ++i) {
      (replaced ? oldImages : keptImages)
          .insert(GetU16(r.data, package::kIcoHeaderSize + kGroupEntrySize * i + kGroupEntryId));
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
  for (const package::IcoEntry& img : file.entries) {
    while (used.count(next)) ++next;
    if (next == 0) throw PeError("no free icon numbers left");
    used.insert(next);
    list.push_back(
        Resource{MakeId(kRtIcon), MakeId(next), language, 0, {img.image.begin(), img.image.end()}});
    group.insert(group.end(), img.directoryEntry.begin(), img.directoryEntry.begin() + kSharedEntrySize);
    group.push_back(static_cast<std::uint8_t>(next));
    group.push_back(static_cast<std::uint8_t>(next >> 8));
  }
  list.push_back(Resource{MakeId(kRtGroupIcon), name, language, 0, std::move(group)});
  SortResources(list);
}

}  // namespace instkit::builder
