#include "builder/pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "base/little_endian.h"

namespace instkit::builder {
namespace {

constexpr std::uint32_t kRsrcCharacteristics = 0x40000040;  // initialised data, readable
constexpr std::uint32_t kPageSize = 4096;

// Reads the directory tree below the resource root. Offsets inside it are relative to
// the root and must stay inside the bytes the resource section stores.
class DirectoryReader {
 public:
  DirectoryReader(std::span<const std::uint8_t> image, const PeLayout& layout)
      : image_(image), layout_(layout) {
    MappedRva m;
    if (!MapRva(layout, layout.resourceRva, m))
      throw PeError("the resource directory lies outside every section");
    root_ = m.fileOffset;
    size_ = m.available;
  }

  ResourceList ReadAll() {
    ResourceList out;
    for (const auto& [typeName, typeDir] : Entries(0, true, "resource types")) {
      for (const auto& [name, nameDir] : Entries(typeDir, true, "resource names")) {
        for (const auto& [lang, dataEntry] : Entries(nameDir, false, "resource languages")) {
          if (lang.IsName()) throw PeError("a resource language is a string; only numbers are understood");
          out.push_back(ReadData(typeName, name, lang.id, dataEntry));
        }
      }
    }
    SortResources(out);
    return out;
  }

 private:
  // The entries of the directory at `offset`; each points at a subdirectory when
  // wantDirectories, at a data entry otherwise.
  std::vector<std::pair<ResourceName, std::uint32_t>> Entries(std::uint32_t offset, bool wantDirectories,
                                                              const char* what) {
    if (!visited_.insert(offset).second) throw PeError("the resource directory refers to itself");
    Check(offset, pe::kResDirHeaderSize, what);
    const std::uint64_t dir = root_ + offset;
    const std::uint32_t count =
        GetU16(image_, dir + pe::kResDirNamedCount) + GetU16(image_, dir + pe::kResDirIdCount);
    Check(offset + std::uint64_t{pe::kResDirHeaderSize}, std::uint64_t{pe::kResEntrySize} * count, what);
    std::vector<std::pair<ResourceName, std::uint32_t>> out;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = dir + pe::kResDirHeaderSize + std::uint64_t{pe::kResEntrySize} * i;
      const std::uint32_t nameField = GetU32(image_, at + pe::kResEntryName);
      const std::uint32_t target = GetU32(image_, at + pe::kResEntryTarget);
      if (((target & pe::kResSubdirectoryBit) != 0) != wantDirectories) {
        throw PeError(std::string("unexpected resource directory layout at the level of ") + what);
      }
      out.emplace_back(EntryName(nameField), target & ~pe::kResSubdirectoryBit);
    }
    return out;
  }

  // An entry's name field: a string (high bit set, the rest its offset) or a number.
  ResourceName EntryName(std::uint32_t nameField) {
    ResourceName name;
    if (nameField & pe::kResSubdirectoryBit) {
      name.name = ReadString(nameField & ~pe::kResSubdirectoryBit);
      if (name.name.empty()) throw PeError("a resource has an empty name");
    } else {
      if (nameField > 0xFFFF) throw PeError("a resource number is larger than 16 bits");
      name.id = static_cast<std::uint16_t>(nameField);
    }
    return name;
  }

  std::u16string ReadString(std::uint32_t offset) {
    Check(offset, 2, "a resource name");
    const std::uint16_t length = GetU16(image_, root_ + offset);
    Check(offset + 2ull, 2ull * length, "a resource name");
    std::u16string s;
    for (std::uint16_t i = 0; i < length; ++i)
      s.push_back(static_cast<char16_t>(GetU16(image_, root_ + offset + 2 + 2 * i)));
    return s;
  }

  Resource ReadData(const ResourceName& type, const ResourceName& name, std::uint16_t lang,
                    std::uint32_t offset) {
    Check(offset, pe::kResDataEntrySize, "a resource data entry");
    const std::uint64_t entry = root_ + offset;
    const std::uint32_t rva = GetU32(image_, entry + pe::kResDataRva);
    const std::uint32_t size = GetU32(image_, entry + pe::kResDataSize);
    Resource r{type, name, lang, GetU32(image_, entry + pe::kResDataCodePage), {}};
    if (size > 0) {
      MappedRva m;
      if (!MapRva(layout_, rva, m) || m.available < size)
        throw PeError("resource data lies outside the file");
      NeedBytes(image_, m.fileOffset, size, "resource data");
      r.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(m.fileOffset),
                    image_.begin() + static_cast<std::ptrdiff_t>(m.fileOffset + size));
    }
    return r;
  }

  void Check(std::uint64_t offset, std::uint64_t n, const char* what) {
    if (offset > size_ || n > size_ - offset) {
      throw PeError(std::string("the resource directory points outside its section (") + what + ")");
    }
  }

  std::span<const std::uint8_t> image_;
  const PeLayout& layout_;
  std::uint64_t root_ = 0, size_ = 0;
  std::set<std::uint32_t> visited_;
};

// The resources as the directory nests them: types, each with its names, each with its
// languages (indices into the sorted list, which keeps them in directory order).
struct NameDir {
  ResourceName name;
  std::vector<std::size_t> items;  // indices into list, one per language
};
struct TypeDir {
  ResourceName type;
  std::vector<NameDir> names;
};

std::vector<TypeDir> DirectoryTree(const ResourceList& list) {
  std::vector<TypeDir> types;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Resource& r = list[i];
    if (types.empty() || !(types.back().type == r.type)) types.push_back({r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().name == r.name)) names.push_back({r.name, {}});
    names.back().items.push_back(i);
  }
  return types;
}

std::uint64_t DirectorySize(std::size_t entries) {
  return pe::kResDirHeaderSize + pe::kResEntrySize * static_cast<std::uint64_t>(entries);
}

// Where each piece of the section starts, relative to the section: all directory tables
// (root, types, names) first, then the data entries, then the name strings, then the
// data, each piece aligned to 8 bytes.
struct SectionPlan {
  std::vector<std::uint64_t> typeDirAt;
  std::vector<std::uint64_t> nameDirAt;  // every type's names, in order
  std::uint64_t dataEntriesAt = 0;
  std::map<std::u16string, std::uint64_t> stringAt;
  std::vector<std::uint64_t> dataAt;  // one per resource of the list
  std::uint64_t size = 0;

  std::uint64_t DataEntryAt(std::size_t item) const {
    return dataEntriesAt + pe::kResDataEntrySize * std::uint64_t{item};
  }
};

SectionPlan PlanSection(const std::vector<TypeDir>& types, const ResourceList& list) {
  SectionPlan plan;
  std::uint64_t pos = DirectorySize(types.size());
  for (const auto& t : types) {
    plan.typeDirAt.push_back(pos);
    pos += DirectorySize(t.names.size());
  }
  for (const auto& t : types) {
    for (const auto& n : t.names) {
      plan.nameDirAt.push_back(pos);
      pos += DirectorySize(n.items.size());
    }
  }
  plan.dataEntriesAt = pos;
  pos += std::uint64_t{pe::kResDataEntrySize} * list.size();
  for (const auto& t : types) {
    if (t.type.IsName()) plan.stringAt.try_emplace(t.type.name, 0);
    for (const auto& n : t.names) {
      if (n.name.IsName()) plan.stringAt.try_emplace(n.name.name, 0);
    }
  }
  for (auto& [s, at] : plan.stringAt) {
    at = pos;
    pos += 2 + 2 * static_cast<std::uint64_t>(s.size());
  }
  for (const auto& r : list) {
    pos = AlignUp(pos, 8);
    plan.dataAt.push_back(pos);
    pos += r.data.size();
  }
  plan.size = AlignUp(pos, 8);
  return plan;
}

// Writes the section's bytes where the plan puts them.
class SectionWriter {
 public:
  SectionWriter(const ResourceList& list, const SectionPlan& plan, std::uint32_t rva)
      : list_(list), plan_(plan), rva_(rva), out_(plan.size, 0) {}

  // The three levels of directory tables: the root lists the types, each type its
  // names, each name its languages, which point at the data entries.
  void WriteDirectories(const std::vector<TypeDir>& types) {
    const auto namedTypes = CountNamed(types, [](const TypeDir& t) -> const ResourceName& { return t.type; });
    WriteHeader(0, namedTypes, static_cast<std::uint16_t>(types.size() - namedTypes));
    std::size_t nameIndex = 0;
    for (std::size_t ti = 0; ti < types.size(); ++ti) {
      const auto& t = types[ti];
      const std::uint64_t td = plan_.typeDirAt[ti];
      WriteEntry(0, ti, NameField(t.type), pe::kResSubdirectoryBit | static_cast<std::uint32_t>(td));
      const auto named = CountNamed(t.names, [](const NameDir& n) -> const ResourceName& { return n.name; });
      WriteHeader(td, named, static_cast<std::uint16_t>(t.names.size() - named));
      for (std::size_t ni = 0; ni < t.names.size(); ++ni, ++nameIndex) {
        const auto& n = t.names[ni];
        const std::uint64_t nd = plan_.nameDirAt[nameIndex];
        WriteEntry(td, ni, NameField(n.name), pe::kResSubdirectoryBit | static_cast<std::uint32_t>(nd));
        WriteHeader(nd, 0, static_cast<std::uint16_t>(n.items.size()));
        for (std::size_t li = 0; li < n.items.size(); ++li) {
          const std::size_t item = n.items[li];
          WriteEntry(nd, li, list_[item].language, static_cast<std::uint32_t>(plan_.DataEntryAt(item)));
        }
      }
    }
  }

  // Each resource's data entry (its address in the image, size and code page) and data.
  void WriteData() {
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const std::uint64_t at = plan_.DataEntryAt(i);
      SetU32(out_, at + pe::kResDataRva, rva_ + static_cast<std::uint32_t>(plan_.dataAt[i]));
      SetU32(out_, at + pe::kResDataSize, static_cast<std::uint32_t>(list_[i].data.size()));
      SetU32(out_, at + pe::kResDataCodePage, list_[i].codePage);
      std::copy(list_[i].data.begin(), list_[i].data.end(),
                out_.begin() + static_cast<std::ptrdiff_t>(plan_.dataAt[i]));
    }
  }

  // The names of types and resources: a count of UTF-16 units, then the units.
  void WriteNames() {
    for (const auto& [s, at] : plan_.stringAt) {
      SetU16(out_, at, static_cast<std::uint16_t>(s.size()));
      for (std::size_t k = 0; k < s.size(); ++k)
        SetU16(out_, at + 2 + 2 * k, static_cast<std::uint16_t>(s[k]));
    }
  }

  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  template <typename Dir, typename Get>
  static std::uint16_t CountNamed(const std::vector<Dir>& dirs, Get get) {
    return static_cast<std::uint16_t>(
        std::count_if(dirs.begin(), dirs.end(), [&](const Dir& d) { return get(d).IsName(); }));
  }

  void WriteHeader(std::uint64_t at, std::uint16_t named, std::uint16_t ids) {
    SetU16(out_, at + pe::kResDirNamedCount, named);
    SetU16(out_, at + pe::kResDirIdCount, ids);
  }

  // Entry i of the directory at `dir`: a name or number, and what it points at.
  void WriteEntry(std::uint64_t dir, std::size_t i, std::uint32_t name, std::uint32_t target) {
    const std::uint64_t at = dir + pe::kResDirHeaderSize + pe::kResEntrySize * static_cast<std::uint64_t>(i);
    SetU32(out_, at + pe::kResEntryName, name);
    SetU32(out_, at + pe::kResEntryTarget, target);
  }

  std::uint32_t NameField(const ResourceName& n) const {
    return n.IsName() ? pe::kResSubdirectoryBit | static_cast<std::uint32_t>(plan_.stringAt.at(n.name))
                      : n.id;
  }

  const ResourceList& list_;
  const SectionPlan& plan_;
  std::uint32_t rva_;
  std::vector<std::uint8_t> out_;
};

// Serialises a sorted, duplicate-free list as a resource section placed at `rva`.
std::vector<std::uint8_t> BuildSection(const ResourceList& list, std::uint32_t rva) {
  const std::vector<TypeDir> types = DirectoryTree(list);
  const SectionPlan plan = PlanSection(types, list);
  if (plan.size + rva > 0xFFFFFFFFull) throw PeError("the resources do not fit in a 32-bit image");
  SectionWriter writer(list, plan, rva);
  writer.WriteDirectories(types);
  writer.WriteData();
  writer.WriteNames();
  return writer.Take();
}

void RefuseDuplicates(const ResourceList& sorted) {
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const Resource& a = sorted[i - 1];
    const Resource& b = sorted[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language) {
      throw PeError("two resources share type, name and language");
    }
  }
}

// Where the rebuilt directory goes among the sections: the section that holds nothing
// but the resource directory, if it is the last one, is rewritten in place of the old;
// otherwise a new section follows the last.
struct SectionSlot {
  bool reuseLast = false;
  std::uint32_t headerAt = 0;  // the file offset of its section header
  std::uint32_t rva = 0;
};

SectionSlot ChooseSlot(std::span<const std::uint8_t> image, const PeLayout& layout) {
  const PeSection& last = layout.sections.back();
  SectionSlot slot;
  slot.reuseLast =
      layout.resourceRva != 0 && last.virtualAddress == layout.resourceRva && last.name == ".rsrc";
  const std::uint32_t sectionIndex = slot.reuseLast ? static_cast<std::uint32_t>(layout.sections.size() - 1)
                                                    : static_cast<std::uint32_t>(layout.sections.size());
  slot.headerAt = layout.SectionHeaderAt(sectionIndex);
  if (slot.reuseLast) {
    slot.rva = last.virtualAddress;
    return slot;
  }
  if (slot.headerAt + pe::kSectionHeaderSize > layout.sizeOfHeaders) {
    throw PeError("no room in the headers for another section; link the stub with a larger header size");
  }
  for (std::uint32_t k = 0; k < pe::kSectionHeaderSize; ++k) {
    if (image[slot.headerAt + k] != 0) throw PeError("the bytes after the section table are in use");
  }
  if (layout.sections.size() >= kMaxSections) throw PeError("unusual number of sections");
  // After the headers and after every section, whatever order the table keeps them
  // in: an address inside another section, or 0, would hide the directory.
  std::uint64_t end = AlignUp(layout.sizeOfHeaders, layout.sectionAlignment);
  for (const PeSection& s : layout.sections) {
    end = std::max(end, AlignUp(static_cast<std::uint64_t>(s.virtualAddress) + SectionExtent(s),
                                layout.sectionAlignment));
  }
  if (end > 0xFFFFFFFFull) throw PeError("the image has no address space left");
  slot.rva = static_cast<std::uint32_t>(end);
  return slot;
}

// Where the resource section's bytes may start in the file: on a page when the image's
// sections lie on pages in memory (an image with smaller sections is mapped as one
// piece, so there a page gains nothing).
std::uint32_t RawAlignment(const PeLayout& layout) {
  if (layout.sectionAlignment < kPageSize) return layout.fileAlignment;
  return std::max(layout.fileAlignment, kPageSize);
}

// Where the section's bytes go in the file. The image's bytes before insertAt stay;
// zeros fill up to rawAt, where the section starts; the image's bytes from tailAt on
// follow the section.
struct FilePlacement {
  std::uint64_t insertAt = 0;
  std::uint64_t rawAt = 0;
  std::uint64_t tailAt = 0;
  std::uint64_t tailSize = 0;
  bool tailIsSymbols = false;  // the tail is the COFF symbol table, whose pointer moves
};

// The section's bytes go right after the other sections' bytes (in place of the old
// ones when the last section is rewritten), as the loader and most tools expect.
// What followed in the file moves behind them when it is the COFF symbol table,
// whose pointer is then fixed; anything else that follows the sections keeps its
// offset and the section goes after it.
FilePlacement PlaceSection(std::span<const std::uint8_t> image, const PeLayout& layout, bool reuseLast,
                           std::uint64_t sectionSize) {
  const PeSection& last = layout.sections.back();
  std::uint64_t sectionsEnd = layout.sizeOfHeaders;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    if (reuseLast && i + 1 == layout.sections.size()) continue;
    if (layout.sections[i].rawSize) {
      sectionsEnd =
          std::max<std::uint64_t>(sectionsEnd, layout.sections[i].rawPointer + layout.sections[i].rawSize);
    }
  }
  FilePlacement place;
  place.insertAt = AlignUp(sectionsEnd, layout.fileAlignment);
  place.tailAt = sectionsEnd;
  if (reuseLast && last.rawSize != 0) {
    if (last.rawPointer >= sectionsEnd) place.insertAt = last.rawPointer;
    place.tailAt = std::max<std::uint64_t>(sectionsEnd, last.rawPointer + last.rawSize);
  }
  place.tailIsSymbols = place.tailAt < image.size() && layout.symbolTableOffset == place.tailAt;
  if (place.tailAt < image.size() && !place.tailIsSymbols) {
    place.insertAt = AlignUp(image.size(), layout.fileAlignment);
    place.tailAt = image.size();
  }
  place.tailSize = image.size() - std::min<std::uint64_t>(place.tailAt, image.size());
  if (place.insertAt + sectionSize + place.tailSize > 0xFFFFFFFFull) {
    throw PeError("the result would be larger than 4 GiB");
  }
  // The section's bytes start on a page of the file: a loader can then map the package
  // where it lies and read only what the program touches. Wine reads a section at any
  // other offset into memory whole before the program starts, half a second for every
  // 100 MB of package. The gap before it stays zero and belongs to no section.
  place.rawAt = AlignUp(place.insertAt, RawAlignment(layout));
  if (place.rawAt + sectionSize + place.tailSize > 0xFFFFFFFFull)
    throw PeError("the result would be larger than 4 GiB");
  return place;
}

// The image's bytes with the section's put in where the placement says.
std::vector<std::uint8_t> Splice(std::span<const std::uint8_t> image, const PeLayout& layout,
                                 std::span<const std::uint8_t> section, const FilePlacement& place) {
  std::vector<std::uint8_t> out(
      image.begin(),
      image.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(place.insertAt, image.size())));
  out.resize(place.rawAt, 0);
  out.insert(out.end(), section.begin(), section.end());
  if (place.tailSize > 0) {
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(place.tailAt), image.end());
    if (place.tailIsSymbols) {
      SetU32(out, layout.CoffOffset() + pe::kCoffSymbolTablePointer,
             static_cast<std::uint32_t>(place.rawAt + section.size()));
    }
  }
  return out;
}

// The section table entry of the resource section, a new one counted and named ".rsrc".
void WriteSectionHeader(std::vector<std::uint8_t>& out, const PeLayout& layout, const SectionSlot& slot,
                        std::uint64_t rawAt, std::uint64_t virtualSize, std::uint64_t rawSize) {
  const std::uint32_t headerAt = slot.headerAt;
  if (!slot.reuseLast) {
    // Tools that look the resources up by section name must find the new section, so
    // the old one, now unused, gives up the name.
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
      if (layout.sections[i].name == ".rsrc") {
        const char retired[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
        std::copy(retired, retired + pe::kSectionNameSize,
                  out.begin() + layout.SectionHeaderAt(i) + pe::kSectionName);
      }
    }
    SetU16(out, layout.CoffOffset() + pe::kCoffSectionCount,
           static_cast<std::uint16_t>(layout.sections.size() + 1));
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(name, name + pe::kSectionNameSize, out.begin() + headerAt + pe::kSectionName);
  }
  SetU32(out, headerAt + pe::kSectionVirtualSize, static_cast<std::uint32_t>(virtualSize));
  SetU32(out, headerAt + pe::kSectionVirtualAddress, slot.rva);
  SetU32(out, headerAt + pe::kSectionRawSize, static_cast<std::uint32_t>(rawSize));
  SetU32(out, headerAt + pe::kSectionRawPointer, static_cast<std::uint32_t>(rawAt));
  SetU32(out, headerAt + pe::kSectionRelocationsPointer, 0);
  SetU32(out, headerAt + pe::kSectionLineNumbersPointer, 0);
  SetU32(out, headerAt + pe::kSectionCounts, 0);
  SetU32(out, headerAt + pe::kSectionCharacteristics, kRsrcCharacteristics);
}

// The optional header's sizes and resource data directory for the new section, and
// the checksum last, over the finished bytes.
void FixOptionalHeader(std::vector<std::uint8_t>& out, const PeLayout& layout, const SectionSlot& slot,
                       std::uint64_t virtualSize, std::uint64_t rawSize, std::uint64_t sizeOfImage) {
  const std::uint32_t o = layout.optionalOffset;
  const std::uint32_t oldRaw = slot.reuseLast ? layout.sections.back().rawSize : 0;
  const std::uint32_t initialised = GetU32(out, o + pe::kOptSizeOfInitializedData);
  SetU32(out, o + pe::kOptSizeOfInitializedData, initialised - oldRaw + static_cast<std::uint32_t>(rawSize));
  SetU32(out, o + pe::kOptSizeOfImage, static_cast<std::uint32_t>(sizeOfImage));
  const std::uint32_t resource = o + pe::DirectoryAt(pe::kDirResource);
  SetU32(out, resource + pe::kDirectoryAddress, slot.rva);
  SetU32(out, resource + pe::kDirectorySize, static_cast<std::uint32_t>(virtualSize));
  SetU32(out, o + pe::kOptCheckSum, PeChecksum(out));
}

}  // namespace

void SortResources(ResourceList& list) {
  std::sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
}

ResourceName MakeName(std::u16string_view name) {
  ResourceName n;
  n.name.assign(name);
  for (auto& c : n.name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return n;
}

bool operator<(const ResourceName& a, const ResourceName& b) {
  if (a.IsName() != b.IsName()) return a.IsName();
  if (a.IsName()) return a.name < b.name;
  return a.id < b.id;
}

ResourceList ReadResources(std::span<const std::uint8_t> image) {
  const PeLayout layout = ParsePe(image);
  if (layout.resourceRva == 0) return {};
  return DirectoryReader(image, layout).ReadAll();
}

std::vector<std::uint8_t> WriteResources(std::span<const std::uint8_t> image, ResourceList resources) {
  const PeLayout layout = ParsePe(image);
  SortResources(resources);
  RefuseDuplicates(resources);
  const ResourceList current = layout.resourceRva ? DirectoryReader(image, layout).ReadAll() : ResourceList{};
  if (current == resources) return {image.begin(), image.end()};

  if (layout.certificateOffset != 0 || layout.certificateSize != 0) {
    return WriteResources(DropSignature(image), std::move(resources));
  }

  const SectionSlot slot = ChooseSlot(image, layout);
  std::vector<std::uint8_t> section = BuildSection(resources, slot.rva);
  const std::uint64_t virtualSize = section.size();
  section.resize(AlignUp(section.size(), layout.fileAlignment), 0);
  const std::uint64_t sizeOfImage = AlignUp(slot.rva + virtualSize, layout.sectionAlignment);
  if (sizeOfImage > 0xFFFFFFFFull) throw PeError("the result would be larger than 4 GiB");
  const FilePlacement place = PlaceSection(image, layout, slot.reuseLast, section.size());

  std::vector<std::uint8_t> out = Splice(image, layout, section, place);
  WriteSectionHeader(out, layout, slot, place.rawAt, virtualSize, section.size());
  FixOptionalHeader(out, layout, slot, virtualSize, section.size(), sizeOfImage);
  return out;
}

std::vector<std::uint8_t> DropSignature(std::span<const std::uint8_t> image) {
  const PeLayout layout = ParsePe(image);
  if (layout.certificateOffset == 0 && layout.certificateSize == 0) return {image.begin(), image.end()};
  const std::uint64_t start = layout.certificateOffset;
  const std::uint64_t end = start + layout.certificateSize;
  if (start < layout.sizeOfHeaders || end > image.size())
    throw PeError("the certificate table lies outside the file");
  for (const PeSection& s : layout.sections) {
    if (s.rawSize != 0 && start < std::uint64_t{s.rawPointer} + s.rawSize)
      throw PeError("the certificate table is not at the end of the file");
  }
  for (std::uint64_t i = end; i < image.size(); ++i) {
    if (image[i] != 0) throw PeError("the certificate table is not at the end of the file");
  }
  std::vector<std::uint8_t> out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(start));
  const std::uint32_t security = layout.optionalOffset + pe::DirectoryAt(pe::kDirSecurity);
  SetU32(out, security + pe::kDirectoryAddress, 0);
  SetU32(out, security + pe::kDirectorySize, 0);
  SetU32(out, layout.optionalOffset + pe::kOptCheckSum, PeChecksum(out));
  return out;
}

void SetResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                 std::uint16_t language, std::vector<std::uint8_t> data) {
  std::erase_if(list, [&](const Resource& r) { return r.type == type && r.name == name; });
  list.push_back(Resource{type, name, language, 0, std::move(data)});
  SortResources(list);
}

const Resource* FindResource(const ResourceList& list, const ResourceName& type, const ResourceName& name) {
  for (const Resource& r : list) {
    if (r.type == type && r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace instkit::builder
