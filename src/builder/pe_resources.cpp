/*
 * Parses an x64 PE32+ image, reads its resource tree into a flat sorted list, and builds a new
 * image around a changed list. ParsePe checks the headers and fills the PeLayout that the rest
 * relies on for bounds and section order; DirectoryReader then walks the tree through it.
 * WriteResources compares the given list with the one read, lays out a fresh section with
 * BuildSection, splices it into the file and patches the headers, ending with PeChecksum, which
 * must see the final bytes. SetResource and SetIconGroup only edit the list in memory; nothing
 * reaches an image until WriteResources runs.
 */
#include "builder/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace instkit::builder {
namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kDirResource = 2;
constexpr std::uint32_t kDirSecurity = 4;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kRsrcCharacteristics = 0x40000040;  // initialised data, readable
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr int kMaxSections = 96;

// Reads little-endian whatever the host, and without a bounds test: the caller must bound the
// offset first, with Need, Check or a size test.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Works in 64 bits so that rounding up a value near 4 GiB does not wrap; a must not be 0. 0x1234
// rounded to 0x200 gives 0x1400, and a multiple stays as it is.
std::uint64_t AlignUp(std::uint64_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// How much address space a section takes before alignment; the loader falls back on
// the stored size when the virtual size is 0.
std::uint32_t Extent(const PeSection& s) { return s.virtualSize ? s.virtualSize : s.rawSize; }

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Checks that [at, at + n) lies inside b.
void Need(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t n, const char* what) {
  // Compares n with what remains after at instead of adding the two, so large values from the file
  // cannot overflow the sum.
  if (at > b.size() || n > b.size() - at) throw PeError(std::string("the file is cut short inside ") + what);
}

// Where an RVA's bytes are in the file: the section that holds them, limited to the
// bytes the file really stores for it.
struct Mapped {
  std::uint64_t fileOffset = 0;
  std::uint64_t available = 0;
};
// Searches the sections in turn. Stored bytes beyond the virtual size are left out, and an address
// in a part that exists only in memory finds no section. With a section at address 0x3000, stored
// at 0x1400 with 0x600 bytes and a virtual size no smaller, RVA 0x3010 maps to offset 0x1410 with
// 0x5F0 bytes available.
bool MapRva(const PeLayout& pe, std::uint32_t rva, Mapped& out) {
  for (const auto& s : pe.sections) {
    const std::uint32_t stored = std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < stored) {
      out.fileOffset = static_cast<std::uint64_t>(s.rawPointer) + (rva - s.virtualAddress);
      out.available = stored - (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// Reads the directory tree below the resource root. Offsets inside it are relative to
// the root and must stay inside the bytes the resource section stores.
class DirectoryReader {
 public:
  // Keeps a view of the image and a reference to the layout, so both must outlive the reader.
  // size_ runs from the root to the end of the section's stored bytes; the size in the data
  // directory is not used as a bound.
  DirectoryReader(std::span<const std::uint8_t> image, const PeLayout& pe) : image_(image), pe_(pe) {
    Mapped m;
    if (!MapRva(pe, pe.resourceRva, m)) throw PeError("the resource directory lies outside every section");
    root_ = m.fileOffset;
    size_ = m.available;
  }

  // Walks exactly three levels, type, name and language; the flag passed to Entries makes any
  // other depth an error.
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
    // The stored order is not checked, so the list is sorted here; WriteResources compares it
    // element by element with a sorted one.
    std::sort(out.begin(), out.end(), [](const Resource& a, const Resource& b) {
      return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    });
    return out;
  }

 private:
  // The entries of the directory at `offset`; each points at a subdirectory when
  // wantDirectories, at a data entry otherwise.
  std::vector<std::pair<ResourceName, std::uint32_t>> Entries(std::uint32_t offset, bool wantDirectories,
                                                              const char* what) {
    // An offset is accepted once over the whole walk. This ends loops, and it also refuses a table
    // that two parents share.
    if (!visited_.insert(offset).second) throw PeError("the resource directory refers to itself");
    Check(offset, 16, what);
    // The named entries come first and the numbered ones follow in the same array, so one loop
    // covers both counts.
    const std::uint32_t count = Get16(image_, root_ + offset + 12) + Get16(image_, root_ + offset + 14);
    Check(offset + 16ull, 8ull * count, what);
    std::vector<std::pair<ResourceName, std::uint32_t>> out;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = root_ + offset + 16 + 8ull * i;
      const std::uint32_t nameField = Get32(image_, at);
      const std::uint32_t target = Get32(image_, at + 4);
      // The top bit tells a subdirectory from a data entry; a mismatch means the tree is shallower
      // or deeper than three levels.
      if (((target & kSubdirectoryBit) != 0) != wantDirectories) {
        throw PeError(std::string("unexpected resource directory layout at the level of ") + what);
      }
      ResourceName name;
      // The same bit in the name field marks an offset to a string; without it the field is the
      // number itself.
      if (nameField & kSubdirectoryBit) {
        name.name = ReadString(nameField & ~kSubdirectoryBit);
        // An empty string would make IsName false and turn the entry into number 0.
        if (name.name.empty()) throw PeError("a resource has an empty name");
      } else {
        if (nameField > 0xFFFF) throw PeError("a resource number is larger than 16 bits");
        name.id = static_cast<std::uint16_t>(nameField);
      }
      out.emplace_back(std::move(name), target & ~kSubdirectoryBit);
    }
    return out;
  }

  std::u16string ReadString(std::uint32_t offset) {
    Check(offset, 2, "a resource name");
    // The stored length counts UTF-16 units and no NUL follows the text, hence twice the length in
    // bytes.
    const std::uint16_t length = Get16(image_, root_ + offset);
    Check(offset + 2ull, 2ull * length, "a resource name");
    std::u16string s;
    for (std::uint16_t i = 0; i < length; ++i)
      s.push_back(static_cast<char16_t>(Get16(image_, root_ + offset + 2 + 2 * i)));
    return s;
  }

  Resource ReadData(const ResourceName& type, const ResourceName& name, std::uint16_t lang,
                    std::uint32_t offset) {
    Check(offset, 16, "a resource data entry");
    // The data entry holds an RVA, unlike the other offsets in the tree, which count from the
    // root; so it goes through MapRva and may lie in any section.
    const std::uint32_t rva = Get32(image_, root_ + offset);
    const std::uint32_t size = Get32(image_, root_ + offset + 4);
    Resource r{type, name, lang, Get32(image_, root_ + offset + 8), {}};
    // An empty resource is accepted without looking at its address.
    if (size > 0) {
      Mapped m;
      if (!MapRva(pe_, rva, m) || m.available < size) throw PeError("resource data lies outside the file");
      Need(image_, m.fileOffset, size, "resource data");
      r.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(m.fileOffset),
                    image_.begin() + static_cast<std::ptrdiff_t>(m.fileOffset + size));
    }
    return r;
  }

  // Bounds an offset relative to root_. ParsePe has already checked that a section's stored bytes
  // are in the file, so passing here also makes the reads at root_ + offset valid.
  void Check(std::uint64_t offset, std::uint64_t n, const char* what) {
    if (offset > size_ || n > size_ - offset) {
      throw PeError(std::string("the resource directory points outside its section (") + what + ")");
    }
  }

  std::span<const std::uint8_t> image_;
  const PeLayout& pe_;
  std::uint64_t root_ = 0, size_ = 0;
  std::set<std::uint32_t> visited_;
};

// Serialises a sorted, duplicate-free list as a resource section placed at `rva`:
// all directory tables (root, types, names) first, then the data entries, then the
// name strings, then the data, each piece aligned to 8 bytes.
std::vector<std::uint8_t> BuildSection(const ResourceList& list, std::uint32_t rva) {
  struct NameDir {
    ResourceName name;
    std::vector<std::size_t> items;  // indices into list, one per language
  };
  struct TypeDir {
    ResourceName type;
    std::vector<NameDir> names;
  };
  std::vector<TypeDir> types;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Resource& r = list[i];
    // Grouping only looks at the last group, which is why the list must be sorted: a type that
    // came back later would get a second entry.
    if (types.empty() || !(types.back().type == r.type)) types.push_back({r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().name == r.name)) names.push_back({r.name, {}});
    names.back().items.push_back(i);
  }

  auto dirSize = [](std::size_t entries) { return 16 + 8 * static_cast<std::uint64_t>(entries); };
  // The first pass assigns every offset before a byte is written, since tables point forward. For
  // one numbered type, name and language with 5 bytes of data, the three tables of 24 bytes start
  // at 0, 24 and 48, the data entry at 72 and the data at 88, and the section ends at 96. An empty
  // list leaves just the 16-byte root table.
  std::uint64_t pos = dirSize(types.size());
  std::vector<std::uint64_t> typeDirAt, nameDirAt;
  for (const auto& t : types) {
    typeDirAt.push_back(pos);
    pos += dirSize(t.names.size());
  }
  // nameDirAt is flat over all types; the writing pass steps through it in the same order with
  // nameIndex.
  for (const auto& t : types) {
    for (const auto& n : t.names) {
      nameDirAt.push_back(pos);
      pos += dirSize(n.items.size());
    }
  }
  const std::uint64_t dataEntriesAt = pos;
  pos += 16ull * list.size();
  // Keyed by text, so a string used by several entries is stored once.
  std::map<std::u16string, std::uint64_t> stringAt;
  for (const auto& t : types) {
    for (const ResourceName* n : {&t.type}) {
      if (n->IsName() && !stringAt.count(n->name)) stringAt[n->name] = 0;
    }
    for (const auto& n : t.names) {
      if (n.name.IsName() && !stringAt.count(n.name.name)) stringAt[n.name.name] = 0;
    }
  }
  // Strings need only even offsets, and their 2 + 2n bytes keep it so, because the tables and data
  // entries before them end on an even offset.
  for (auto& [s, at] : stringAt) {
    at = pos;
    pos += 2 + 2 * static_cast<std::uint64_t>(s.size());
  }
  std::vector<std::uint64_t> dataAt;
  for (const auto& r : list) {
    pos = AlignUp(pos, 8);
    dataAt.push_back(pos);
    pos += r.data.size();
  }
  pos = AlignUp(pos, 8);
  // The data entries store rva plus offset in 32 bits, so the end of the section must fit there
  // too.
  if (pos + rva > 0xFFFFFFFFull) throw PeError("the resources do not fit in a 32-bit image");

  // Zero-filled, so the padding and the table fields that are not written stay 0.
  std::vector<std::uint8_t> out(pos, 0);
  auto writeDir = [&](std::uint64_t at, std::uint16_t named, std::uint16_t ids) {
    Put16(out, at + 12, named);
    Put16(out, at + 14, ids);
  };
  auto nameField = [&](const ResourceName& n) -> std::uint32_t {
    return n.IsName() ? kSubdirectoryBit | static_cast<std::uint32_t>(stringAt.at(n.name)) : n.id;
  };
  // The list order puts names before numbers, so counting the named entries is enough to describe
  // the array.
  auto countNamed = [](auto begin, auto end, auto get) {
    return static_cast<std::uint16_t>(
        std::count_if(begin, end, [&](const auto& x) { return get(x).IsName(); }));
  };

  writeDir(
      0,
      countNamed(types.begin(), types.end(), [](const TypeDir& t) -> const ResourceName& { return t.type; }),
      0);
  // The root is first written with 0 numbered entries and gets their count here, from the named
  // count just stored.
  Put16(out, 14, static_cast<std::uint16_t>(types.size() - Get16(out, 12)));
  std::size_t nameIndex = 0;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    const auto& t = types[ti];
    Put32(out, 16 + 8 * ti, nameField(t.type));
    Put32(out, 16 + 8 * ti + 4, kSubdirectoryBit | static_cast<std::uint32_t>(typeDirAt[ti]));
    const std::uint64_t td = typeDirAt[ti];
    const auto named = countNamed(t.names.begin(), t.names.end(),
                                  [](const NameDir& n) -> const ResourceName& { return n.name; });
    writeDir(td, named, static_cast<std::uint16_t>(t.names.size() - named));
    for (std::size_t ni = 0; ni < t.names.size(); ++ni, ++nameIndex) {
      const auto& n = t.names[ni];
      Put32(out, td + 16 + 8 * ni, nameField(n.name));
      Put32(out, td + 16 + 8 * ni + 4, kSubdirectoryBit | static_cast<std::uint32_t>(nameDirAt[nameIndex]));
      const std::uint64_t nd = nameDirAt[nameIndex];
      writeDir(nd, 0, static_cast<std::uint16_t>(n.items.size()));
      for (std::size_t li = 0; li < n.items.size(); ++li) {
        const std::size_t item = n.items[li];
        Put32(out, nd + 16 + 8 * li, list[item].language);
        // Data entry i belongs to list item i, so the item's index gives its place. The top bit
        // stays clear, which marks a leaf.
        Put32(out, nd + 16 + 8 * li + 4, static_cast<std::uint32_t>(dataEntriesAt + 16 * item));
      }
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t at = dataEntriesAt + 16 * i;
    // An RVA, not an offset into the section: this ties the built bytes to one address, and they
    // cannot be placed at another afterwards.
    Put32(out, at, rva + static_cast<std::uint32_t>(dataAt[i]));
    Put32(out, at + 4, static_cast<std::uint32_t>(list[i].data.size()));
    Put32(out, at + 8, list[i].codePage);
    std::copy(list[i].data.begin(), list[i].data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataAt[i]));
  }
  for (const auto& [s, at] : stringAt) {
    Put16(out, at, static_cast<std::uint16_t>(s.size()));
    for (std::size_t k = 0; k < s.size(); ++k) Put16(out, at + 2 + 2 * k, static_cast<std::uint16_t>(s[k]));
  }
  return out;
}

void SortResources(ResourceList& list) {
  std::sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
}

}  // namespace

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

PeLayout ParsePe(std::span<const std::uint8_t> image) {
  PeLayout pe;
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
    throw PeError("not a Windows executable (no MZ header)");
  pe.peOffset = Get32(image, 0x3C);
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header.
  Need(image, pe.peOffset, 24, "the PE header");
  if (Get32(image, pe.peOffset) != 0x00004550) throw PeError("not a PE executable (no PE signature)");
  const std::uint32_t coff = pe.peOffset + 4;
  if (Get16(image, coff) != kMachineAmd64) throw PeError("not an x64 executable (machine type is not AMD64)");
  const std::uint16_t sectionCount = Get16(image, coff + 2);
  const std::uint16_t optionalSize = Get16(image, coff + 16);
  pe.optionalOffset = coff + 20;
  Need(image, pe.optionalOffset, optionalSize, "the optional header");
  if (optionalSize < 112 || Get16(image, pe.optionalOffset) != kPe32PlusMagic) {
    throw PeError("not a PE32+ executable (optional header magic is not 0x20B)");
  }
  const std::uint32_t o = pe.optionalOffset;
  pe.sectionAlignment = Get32(image, o + 32);
  pe.fileAlignment = Get32(image, o + 36);
  pe.sizeOfImage = Get32(image, o + 56);
  pe.sizeOfHeaders = Get32(image, o + 60);
  pe.checksum = Get32(image, o + 64);
  if (!IsPowerOfTwo(pe.fileAlignment) || !IsPowerOfTwo(pe.sectionAlignment) || pe.fileAlignment < 512 ||
      pe.sectionAlignment < pe.fileAlignment) {
    throw PeError("unusual section or file alignment; only the usual layout is understood");
  }
  const std::uint32_t dirCount = Get32(image, o + 108);
  // At least five directories, so that the security one, index 4, exists; the sum is taken in 64
  // bits since dirCount comes straight from the file.
  if (dirCount < 5 || 112ull + 8ull * dirCount > optionalSize) {
    throw PeError("the optional header has too few data directories");
  }
  pe.resourceRva = Get32(image, o + 112 + 8 * kDirResource);
  pe.resourceSize = Get32(image, o + 112 + 8 * kDirResource + 4);
  pe.certificateOffset = Get32(image, o + 112 + 8 * kDirSecurity);
  pe.certificateSize = Get32(image, o + 112 + 8 * kDirSecurity + 4);
  pe.symbolTableOffset = Get32(image, coff + 8);

  pe.sectionTableOffset = pe.optionalOffset + optionalSize;
  if (sectionCount == 0 || sectionCount > kMaxSections) throw PeError("unusual number of sections");
  Need(image, pe.sectionTableOffset, kSectionHeaderSize * sectionCount, "the section table");
  if (pe.sectionTableOffset + kSectionHeaderSize * sectionCount > pe.sizeOfHeaders) {
    throw PeError("the section table overlaps the first section");
  }
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint32_t at = pe.sectionTableOffset + kSectionHeaderSize * i;
    PeSection s;
    // A name of 8 characters fills the field without a NUL.
    for (std::uint32_t k = 0; k < 8 && image[at + k] != 0; ++k)
      s.name.push_back(static_cast<char>(image[at + k]));
    s.virtualSize = Get32(image, at + 8);
    s.virtualAddress = Get32(image, at + 12);
    s.rawSize = Get32(image, at + 16);
    s.rawPointer = Get32(image, at + 20);
    s.characteristics = Get32(image, at + 36);
    if (s.rawSize != 0) Need(image, s.rawPointer, s.rawSize, ("section " + s.name).c_str());
    if (!pe.sections.empty()) {
      const PeSection& prev = pe.sections.back();
      // Address order without overlap lets WriteResources take the end of the last section as the
      // first free address.
      const std::uint64_t prevEnd = prev.virtualAddress + AlignUp(Extent(prev), pe.sectionAlignment);
      if (s.virtualAddress < prevEnd) throw PeError("the sections are not in address order");
    }
    pe.sections.push_back(std::move(s));
  }
  return pe;
}

ResourceList ReadResources(std::span<const std::uint8_t> image) {
  const PeLayout pe = ParsePe(image);
  if (pe.resourceRva == 0) return {};
  return DirectoryReader(image, pe).ReadAll();
}

std::vector<std::uint8_t> WriteResources(std::span<const std::uint8_t> image, ResourceList resources) {
  const PeLayout pe = ParsePe(image);
  SortResources(resources);
  for (std::size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language) {
      throw PeError("two resources share type, name and language");
    }
  }
  const ResourceList current = pe.resourceRva ? DirectoryReader(image, pe).ReadAll() : ResourceList{};
  // Returns before the test for header room, so an unchanged list succeeds even for an image that
  // could not take another section.
  if (current == resources) return {image.begin(), image.end()};

  if (pe.certificateSize != 0) {
    throw PeError(
        "the executable is signed; changing it would break the signature (sign the result instead)");
  }

  // The section that holds nothing but the resource directory, if it is the last one,
  // is rewritten in place of the old; otherwise a new section follows the last.
  const PeSection& last = pe.sections.back();
  // Both the address and the name must match. Only the last section can grow in place, since no
  // other section lies behind it in the address space.
  const bool reuseLast = pe.resourceRva != 0 && last.virtualAddress == pe.resourceRva && last.name == ".rsrc";
  const std::uint32_t sectionIndex = reuseLast ? static_cast<std::uint32_t>(pe.sections.size() - 1)
                                               : static_cast<std::uint32_t>(pe.sections.size());
  const std::uint32_t headerAt = pe.sectionTableOffset + kSectionHeaderSize * sectionIndex;
  if (!reuseLast) {
    if (headerAt + kSectionHeaderSize > pe.sizeOfHeaders) {
      throw PeError("no room in the headers for another section; link the stub with a larger header size");
    }
    for (std::uint32_t k = 0; k < kSectionHeaderSize; ++k) {
      if (image[headerAt + k] != 0) throw PeError("the bytes after the section table are in use");
    }
    if (pe.sections.size() >= kMaxSections) throw PeError("unusual number of sections");
  }
  std::uint32_t rva = 0;
  if (reuseLast) {
    rva = last.virtualAddress;
  } else {
    const std::uint64_t end =
        AlignUp(static_cast<std::uint64_t>(last.virtualAddress) + Extent(last), pe.sectionAlignment);
    if (end > 0xFFFFFFFFull) throw PeError("the image has no address space left");
    rva = static_cast<std::uint32_t>(end);
  }
  std::vector<std::uint8_t> section = BuildSection(resources, rva);
  // Taken before the padding: the section's virtual size and the data directory get the real
  // length, the raw size gets the length rounded up to the file alignment.
  const std::uint64_t virtualSize = section.size();
  section.resize(AlignUp(section.size(), pe.fileAlignment), 0);

  // The section's bytes go right after the other sections' bytes (in place of the old
  // ones when the last section is rewritten), as the loader and most tools expect.
  // What followed in the file moves behind them when it is the COFF symbol table,
  // whose pointer is then fixed; anything else that follows the sections keeps its
  // offset and the section goes after it.
  std::uint64_t sectionsEnd = pe.sizeOfHeaders;
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    if (reuseLast && i + 1 == pe.sections.size()) continue;
    if (pe.sections[i].rawSize) {
      sectionsEnd = std::max<std::uint64_t>(sectionsEnd, pe.sections[i].rawPointer + pe.sections[i].rawSize);
    }
  }
  std::uint64_t insertAt = AlignUp(sectionsEnd, pe.fileAlignment);
  std::uint64_t tailAt = sectionsEnd;
  if (reuseLast && last.rawSize != 0) {
    if (last.rawPointer >= sectionsEnd) insertAt = last.rawPointer;
    tailAt = std::max<std::uint64_t>(sectionsEnd, last.rawPointer + last.rawSize);
  }
  const bool tailIsSymbols = tailAt < image.size() && pe.symbolTableOffset == tailAt;
  // With sections ending at 0x1800, a file of 0x1A10 bytes with other trailing data and an
  // alignment of 0x200 puts the section at 0x1C00. Setting tailAt to the file's end makes the tail
  // empty, so that data is copied in place and not moved.
  if (tailAt < image.size() && !tailIsSymbols) {
    insertAt = AlignUp(image.size(), pe.fileAlignment);
    tailAt = image.size();
  }
  // The section has the highest address, so its end sets the size: 0x5000 plus 0x1234 at an
  // alignment of 0x1000 gives 0x7000.
  const std::uint64_t sizeOfImage = AlignUp(rva + virtualSize, pe.sectionAlignment);
  // The image can be shorter than tailAt; min keeps the subtraction from wrapping.
  const std::uint64_t tailSize = image.size() - std::min<std::uint64_t>(tailAt, image.size());
  if (insertAt + section.size() + tailSize > 0xFFFFFFFFull || sizeOfImage > 0xFFFFFFFFull) {
    throw PeError("the result would be larger than 4 GiB");
  }
  const std::uint64_t rawAt = insertAt;

  // Copying only up to rawAt drops the old bytes when the section is rewritten in place; the
  // resize fills a gap before the aligned offset with zeros.
  std::vector<std::uint8_t> out(
      image.begin(),
      image.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(rawAt, image.size())));
  out.resize(rawAt, 0);
  out.insert(out.end(), section.begin(), section.end());
  if (tailSize > 0) {
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(tailAt), image.end());
    if (tailIsSymbols) Put32(out, pe.peOffset + 4 + 8, static_cast<std::uint32_t>(rawAt + section.size()));
  }

  const std::uint32_t coff = pe.peOffset + 4;
  const std::uint32_t o = pe.optionalOffset;
  if (!reuseLast) {
    // Tools that look the resources up by section name must find the new section, so
    // the old one, now unused, gives up the name.
    for (std::size_t i = 0; i < pe.sections.size(); ++i) {
      if (pe.sections[i].name == ".rsrc") {
        const char retired[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
        std::copy(retired, retired + 8, out.begin() + pe.sectionTableOffset + kSectionHeaderSize * i);
      }
    }
    Put16(out, coff + 2, static_cast<std::uint16_t>(pe.sections.size() + 1));
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int k = 0; k < 8; ++k)
      out[headerAt + static_cast<std::uint32_t>(k)] = static_cast<std::uint8_t>(name[k]);
  }
  // A reused header still holds the old section's values, so every field after the name is set.
  Put32(out, headerAt + 8, static_cast<std::uint32_t>(virtualSize));
  Put32(out, headerAt + 12, rva);
  Put32(out, headerAt + 16, static_cast<std::uint32_t>(section.size()));
  Put32(out, headerAt + 20, static_cast<std::uint32_t>(rawAt));
  Put32(out, headerAt + 24, 0);
  Put32(out, headerAt + 28, 0);
  Put32(out, headerAt + 32, 0);
  Put32(out, headerAt + 36, kRsrcCharacteristics);

  const std::uint32_t oldRaw = reuseLast ? last.rawSize : 0;
  // Swaps the old raw size for the new one: a total of 0x3000 with 0x400 replaced by 0x600 becomes
  // 0x3200. An added section subtracts nothing.
  const std::uint32_t initialised = Get32(out, o + 8);
  Put32(out, o + 8, initialised - oldRaw + static_cast<std::uint32_t>(section.size()));
  Put32(out, o + 56, static_cast<std::uint32_t>(sizeOfImage));
  Put32(out, o + 112 + 8 * kDirResource, rva);
  Put32(out, o + 112 + 8 * kDirResource + 4, static_cast<std::uint32_t>(virtualSize));
  // Comes last, as the sum covers every header field written above.
  Put32(out, o + 64, PeChecksum(out));
  return out;
}

void SetResource(ResourceList& list, const ResourceName& type, const ResourceName& name,
                 std::uint16_t language, std::vector<std::uint8_t> data) {
  // type and name must not refer into list, since the erase happens before they are copied.
  std::erase_if(list, [&](const Resource& r) { return r.type == type && r.name == name; });
  list.push_back(Resource{type, name, language, 0, std::move(data)});
  SortResources(list);
}

void SetIconGroup(ResourceList& list, const ResourceName& name, std::span<const std::uint8_t> ico) {
  if (ico.size() < 6 || Get16(ico, 0) != 0 || Get16(ico, 2) != 1)
    throw PeError("not an icon file (ICO header)");
  const std::uint16_t count = Get16(ico, 4);
  if (count == 0) throw PeError("the icon file holds no image");
  if (6ull + 16ull * count > ico.size()) throw PeError("the icon file is cut short in its directory");
  struct Image {
    std::span<const std::uint8_t> entry;  // the first 12 bytes of the directory entry
    std::span<const std::uint8_t> bytes;
  };
  // All directory entries are checked before the list is touched, so a bad icon file leaves the
  // list as it was.
  std::vector<Image> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t size = Get32(ico, at + 8);
    const std::uint32_t offset = Get32(ico, at + 12);
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
      throw PeError("icon image " + std::to_string(i + 1) + " lies outside the icon file");
    }
    // The first 12 bytes are the same in a group entry; the file's 4-byte offset gives way there
    // to a 2-byte icon number, which makes 14 bytes instead of 16.
    images.push_back({ico.subspan(at, 12), ico.subspan(offset, size)});
  }

  // The images of the group being replaced, unless another group lists them too.
  std::uint16_t language = 0;
  std::set<std::uint16_t> oldImages, keptImages;
  for (const Resource& r : list) {
    if (!(r.type == MakeId(kRtGroupIcon))) continue;
    const bool replaced = r.name == name;
    if (replaced) language = r.language;
    const std::size_t n = r.data.size() >= 6 ? Get16(r.data, 4) : 0;
    // n comes from the stored data and may be too large; the second test stops after the last
    // whole entry.
    for (std::size_t i = 0; i < n && 6 + 14 * (i + 1) <= r.data.size(); ++i) {
      (replaced ? oldImages : keptImages).insert(Get16(r.data, 6 + 14 * i + 12));
    }
  }
  std::erase_if(list, [&](const Resource& r) {
    if (r.type == MakeId(kRtGroupIcon)) return r.name == name;
    return r.type == MakeId(kRtIcon) && !r.name.IsName() && oldImages.count(r.name.id) &&
           !keptImages.count(r.name.id);
  });

  // Collected after the erase so that the freed numbers can be used again. With 1 and 3 still
  // taken, two images get 2 and 4.
  std::set<std::uint16_t> used;
  for (const Resource& r : list) {
    if (r.type == MakeId(kRtIcon) && !r.name.IsName()) used.insert(r.name.id);
  }
  std::vector<std::uint8_t> group = {
      0, 0, 1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  std::uint16_t next = 1;
  for (const Image& img : images) {
    while (used.count(next)) ++next;
    // Incrementing past 65535 wraps to 0, which here means that the numbers have run out.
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

const Resource* FindResource(const ResourceList& list, const ResourceName& type, const ResourceName& name) {
  for (const Resource& r : list) {
    if (r.type == type && r.name == name) return &r;
  }
  return nullptr;
}

std::uint32_t PeChecksum(std::span<const std::uint8_t> image) {
  // The default is odd, and so is the default plus 2, which wraps to 1; neither equals an even i,
  // so without a header to locate the field the whole input is summed.
  std::uint32_t checksumAt = 0xFFFFFFFF;
  if (image.size() >= 64) {
    const std::uint32_t peOffset = Get32(image, 0x3C);
    if (peOffset <= image.size() && image.size() - peOffset >= 24 + 68) checksumAt = peOffset + 24 + 64;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    // The field's own four bytes are left out, so its old value does not affect the result.
    if (i == checksumAt || i == checksumAt + 2) continue;
    std::uint32_t word = image[i];
    // An odd last byte counts as a word with a zero high byte.
    if (i + 1 < image.size()) word |= static_cast<std::uint32_t>(image[i + 1]) << 8;
    sum += word;
    // Folds the carry back in: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

}  // namespace instkit::builder
