/*
 * Reads the headers of a PE32+ x64 image into a PeLayout, maps RVAs to file offsets and computes
 * the image checksum. ParsePe checks each range before it reads from it and throws PeError at the
 * first thing out of place. The sections it returns are in address order and do not overlap, so
 * MapRva finds at most one match. PeChecksum takes raw bytes and needs no prior ParsePe.
 */
#include "builder/pe/pe_layout.h"

#include <algorithm>

#include "base/little_endian.h"

namespace instkit::builder {
namespace {

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// The sum is formed in 64 bits, so a 32-bit size near the top does not wrap. For 0x1234 and 0x1000
// it is 0x2233, which the division cuts to 0x2000. alignment must not be 0.
std::uint64_t AlignUp(std::uint64_t v, std::uint32_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

std::uint32_t SectionExtent(const PeSection& s) { return s.virtualSize ? s.virtualSize : s.rawSize; }

void NeedBytes(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t n, const char* what) {
  // Comparing n with what is left after at avoids the sum at + n, which could wrap.
  if (at > b.size() || n > b.size() - at) throw PeError(std::string("the file is cut short inside ") + what);
}

bool MapRva(const PeLayout& pe, std::uint32_t rva, MappedRva& out) {
  for (const auto& s : pe.sections) {
    // Stored bytes beyond the section's extent are padding, and an extent beyond rawSize has no
    // bytes in the file, so the smaller counts. With address 0x1000, raw pointer 0x400, raw size
    // 0x200 and virtual size 0x180, RVA 0x1010 maps to offset 0x410 with 0x170 bytes available.
    const std::uint32_t stored = std::min(s.rawSize, SectionExtent(s));
    if (rva >= s.virtualAddress && rva - s.virtualAddress < stored) {
      out.fileOffset = static_cast<std::uint64_t>(s.rawPointer) + (rva - s.virtualAddress);
      out.available = stored - (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

PeLayout ParsePe(std::span<const std::uint8_t> image) {
  PeLayout layout;
  if (image.size() < pe::kDosHeaderSize || image[0] != 'M' || image[1] != 'Z')
    throw PeError("not a Windows executable (no MZ header)");
  layout.peOffset = GetU32(image, pe::kNewHeaderPointer);
  NeedBytes(image, layout.peOffset, pe::kSignatureSize + pe::kCoffHeaderSize, "the PE header");
  if (GetU32(image, layout.peOffset) != pe::kSignature)
    throw PeError("not a PE executable (no PE signature)");
  const std::uint32_t coff = layout.CoffOffset();
  if (GetU16(image, coff + pe::kCoffMachine) != pe::kMachineAmd64)
    throw PeError("not an x64 executable (machine type is not AMD64)");
  const std::uint16_t sectionCount = GetU16(image, coff + pe::kCoffSectionCount);
  const std::uint16_t optionalSize = GetU16(image, coff + pe::kCoffOptionalHeaderSize);
  layout.optionalOffset = coff + pe::kCoffHeaderSize;
  NeedBytes(image, layout.optionalOffset, optionalSize, "the optional header");
  const std::uint32_t o = layout.optionalOffset;
  // The size test comes first: it proves that the fixed fields read here and below lie within the
  // bytes just checked.
  if (optionalSize < pe::kOptDirectories || GetU16(image, o + pe::kOptMagic) != pe::kPe32PlusMagic) {
    throw PeError("not a PE32+ executable (optional header magic is not 0x20B)");
  }
  layout.sectionAlignment = GetU32(image, o + pe::kOptSectionAlignment);
  layout.fileAlignment = GetU32(image, o + pe::kOptFileAlignment);
  layout.sizeOfImage = GetU32(image, o + pe::kOptSizeOfImage);
  layout.sizeOfHeaders = GetU32(image, o + pe::kOptSizeOfHeaders);
  layout.checksum = GetU32(image, o + pe::kOptCheckSum);
  // Refusing zero here also protects the divisions by the section alignment further down.
  if (!IsPowerOfTwo(layout.fileAlignment) || !IsPowerOfTwo(layout.sectionAlignment) ||
      layout.fileAlignment < 512 || layout.fileAlignment > 65536 ||
      layout.sectionAlignment < layout.fileAlignment) {
    throw PeError("unusual section or file alignment; only the usual layout is understood");
  }
  // The headers are part of the file; a size beyond it would make the writer pad the
  // copy out to that size.
  NeedBytes(image, 0, layout.sizeOfHeaders, "the headers");
  const std::uint32_t dirCount = GetU32(image, o + pe::kOptDirectoryCount);
  // The product is taken in 64 bits, so a huge dirCount cannot wrap to a small one and pass.
  if (dirCount <= pe::kDirSecurity ||
      pe::kOptDirectories + std::uint64_t{pe::kDirectoryEntrySize} * dirCount > optionalSize) {
    throw PeError("the optional header has too few data directories");
  }
  const std::uint32_t resource = o + pe::DirectoryAt(pe::kDirResource);
  const std::uint32_t security = o + pe::DirectoryAt(pe::kDirSecurity);
  layout.resourceRva = GetU32(image, resource + pe::kDirectoryAddress);
  layout.resourceSize = GetU32(image, resource + pe::kDirectorySize);
  layout.certificateOffset = GetU32(image, security + pe::kDirectoryAddress);
  layout.certificateSize = GetU32(image, security + pe::kDirectorySize);
  layout.symbolTableOffset = GetU32(image, coff + pe::kCoffSymbolTablePointer);

  layout.sectionTableOffset = layout.optionalOffset + optionalSize;
  if (sectionCount == 0 || sectionCount > kMaxSections) throw PeError("unusual number of sections");
  NeedBytes(image, layout.sectionTableOffset, std::uint64_t{pe::kSectionHeaderSize} * sectionCount,
            "the section table");
  if (layout.SectionHeaderAt(sectionCount) > layout.sizeOfHeaders) {
    throw PeError("the section table overlaps the first section");
  }
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint32_t at = layout.SectionHeaderAt(i);
    PeSection s;
    for (std::uint32_t k = 0; k < pe::kSectionNameSize && image[at + pe::kSectionName + k] != 0; ++k)
      s.name.push_back(static_cast<char>(image[at + pe::kSectionName + k]));
    s.virtualSize = GetU32(image, at + pe::kSectionVirtualSize);
    s.virtualAddress = GetU32(image, at + pe::kSectionVirtualAddress);
    s.rawSize = GetU32(image, at + pe::kSectionRawSize);
    s.rawPointer = GetU32(image, at + pe::kSectionRawPointer);
    s.characteristics = GetU32(image, at + pe::kSectionCharacteristics);
    // With no stored bytes the raw pointer is not followed, so its value does not matter.
    if (s.rawSize != 0) NeedBytes(image, s.rawPointer, s.rawSize, ("section " + s.name).c_str());
    // As the loader requires; with any other address the sections' ends and the place
    // of a new section would not agree (found by fuzzing).
    if (s.virtualAddress % layout.sectionAlignment != 0)
      throw PeError("a section's address is not a multiple of the section alignment");
    if (!layout.sections.empty()) {
      const PeSection& prev = layout.sections.back();
      // Sections may touch but not overlap: after one at 0x1000 with extent 0x1800 and alignment
      // 0x1000, the next may start at 0x3000 or higher.
      const std::uint64_t prevEnd =
          prev.virtualAddress + AlignUp(SectionExtent(prev), layout.sectionAlignment);
      if (s.virtualAddress < prevEnd) throw PeError("the sections are not in address order");
    }
    layout.sections.push_back(std::move(s));
  }
  return layout;
}

// Adds the image up as little-endian 16-bit words, folding each carry back into the low 16 bits,
// and adds the file length at the end.
std::uint32_t PeChecksum(std::span<const std::uint8_t> image) {
  constexpr std::uint32_t kChecksumFromSignature =
      pe::kSignatureSize + pe::kCoffHeaderSize + pe::kOptCheckSum;
  // This start value matches no position: i is always even, while the value is odd and adding 2
  // wraps it to 1. An image too short to hold the field is thus summed whole.
  std::uint64_t checksumAt = ~std::uint64_t{0};
  if (image.size() >= pe::kDosHeaderSize) {
    const std::uint32_t peOffset = GetU32(image, pe::kNewHeaderPointer);
    if (peOffset <= image.size() && image.size() - peOffset >= kChecksumFromSignature + 4)
      checksumAt = std::uint64_t{peOffset} + kChecksumFromSignature;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    std::uint32_t word = image[i];
    // An odd last byte counts as the low half of a word whose high half is 0.
    if (i + 1 < image.size()) word |= static_cast<std::uint32_t>(image[i + 1]) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

}  // namespace instkit::builder
