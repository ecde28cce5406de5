#pragma once
// The headers of a Windows executable (PE32+, x64): where each field the resource
// writer reads or fixes lives, and the parsed layout. The offsets are named once here
// and used by the parser, the writer and the tests that spoil headers on purpose.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"

namespace instkit::builder {

// A file the resource code does not understand or will not touch; what() says why.
class PeError : public Failure {
 public:
  using Failure::Failure;
};

// Byte offsets of the PE32+ fields, each relative to the start of its structure.
namespace pe {

// DOS header: the offset of the "PE\0\0" signature.
inline constexpr std::uint32_t kDosHeaderSize = 64;
inline constexpr std::uint32_t kNewHeaderPointer = 0x3C;  // e_lfanew

inline constexpr std::uint32_t kSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint32_t kSignatureSize = 4;

// COFF file header, which follows the signature.
inline constexpr std::uint32_t kCoffMachine = 0;
inline constexpr std::uint32_t kCoffSectionCount = 2;
inline constexpr std::uint32_t kCoffSymbolTablePointer = 8;
inline constexpr std::uint32_t kCoffOptionalHeaderSize = 16;
inline constexpr std::uint32_t kCoffHeaderSize = 20;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// Optional header (PE32+), which follows the COFF header.
inline constexpr std::uint32_t kOptMagic = 0;
inline constexpr std::uint32_t kOptSizeOfInitializedData = 8;
inline constexpr std::uint32_t kOptSectionAlignment = 32;
inline constexpr std::uint32_t kOptFileAlignment = 36;
inline constexpr std::uint32_t kOptSizeOfImage = 56;
inline constexpr std::uint32_t kOptSizeOfHeaders = 60;
inline constexpr std::uint32_t kOptCheckSum = 64;
inline constexpr std::uint32_t kOptDirectoryCount = 108;
inline constexpr std::uint32_t kOptDirectories = 112;  // also the smallest header that holds them
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;

// Data directories: (RVA or file offset, size) pairs.
inline constexpr std::uint32_t kDirectoryEntrySize = 8;
inline constexpr std::uint32_t kDirectoryAddress = 0;
inline constexpr std::uint32_t kDirectorySize = 4;
inline constexpr std::uint32_t kDirResource = 2;
inline constexpr std::uint32_t kDirSecurity = 4;  // its address is a file offset

// The offset of data directory `index` from the start of the optional header.
constexpr std::uint32_t DirectoryAt(std::uint32_t index) {
  return kOptDirectories + kDirectoryEntrySize * index;
}

// Section header.
inline constexpr std::uint32_t kSectionName = 0;
inline constexpr std::uint32_t kSectionNameSize = 8;
inline constexpr std::uint32_t kSectionVirtualSize = 8;
inline constexpr std::uint32_t kSectionVirtualAddress = 12;
inline constexpr std::uint32_t kSectionRawSize = 16;
inline constexpr std::uint32_t kSectionRawPointer = 20;
inline constexpr std::uint32_t kSectionRelocationsPointer = 24;
inline constexpr std::uint32_t kSectionLineNumbersPointer = 28;
inline constexpr std::uint32_t kSectionCounts = 32;  // relocation and line-number counts
inline constexpr std::uint32_t kSectionCharacteristics = 36;
inline constexpr std::uint32_t kSectionHeaderSize = 40;

// Resource directory table, its entries and its data entries.
inline constexpr std::uint32_t kResDirNamedCount = 12;
inline constexpr std::uint32_t kResDirIdCount = 14;
inline constexpr std::uint32_t kResDirHeaderSize = 16;
inline constexpr std::uint32_t kResEntryName = 0;
inline constexpr std::uint32_t kResEntryTarget = 4;
inline constexpr std::uint32_t kResEntrySize = 8;
inline constexpr std::uint32_t kResDataRva = 0;
inline constexpr std::uint32_t kResDataSize = 4;
inline constexpr std::uint32_t kResDataCodePage = 8;
inline constexpr std::uint32_t kResDataEntrySize = 16;
inline constexpr std::uint32_t kResSubdirectoryBit = 0x80000000;  // also marks a named entry

}  // namespace pe

// The layout facts of a PE32+ image that the writer relies on and fixes.
struct PeSection {
  std::string name;  // up to 8 characters as stored
  std::uint32_t virtualAddress = 0, virtualSize = 0;
  std::uint32_t rawPointer = 0, rawSize = 0;
  std::uint32_t characteristics = 0;
};
struct PeLayout {
  std::uint32_t peOffset = 0;        // of the "PE\0\0" signature
  std::uint32_t optionalOffset = 0;  // of the optional header
  std::uint32_t sectionTableOffset = 0;
  std::uint32_t sectionAlignment = 0, fileAlignment = 0;
  std::uint32_t sizeOfImage = 0, sizeOfHeaders = 0, checksum = 0;
  std::uint32_t resourceRva = 0, resourceSize = 0;
  std::uint32_t certificateOffset = 0, certificateSize = 0;
  std::uint32_t symbolTableOffset = 0;  // COFF symbols (left by an unstripped link), or 0
  std::vector<PeSection> sections;      // in table order, which is address order

  std::uint32_t CoffOffset() const { return peOffset + pe::kSignatureSize; }
  std::uint32_t SectionHeaderAt(std::size_t index) const {
    return sectionTableOffset + pe::kSectionHeaderSize * static_cast<std::uint32_t>(index);
  }
};

// The most sections the writer accepts; real images have a handful.
inline constexpr int kMaxSections = 96;

// Parses and checks the headers. Throws PeError naming what is wrong.
PeLayout ParsePe(std::span<const std::uint8_t> image);

// Where an RVA's bytes are in the file: the section that holds them, limited to the
// bytes the file really stores for it. False when no section stores the RVA.
struct MappedRva {
  std::uint64_t fileOffset = 0;
  std::uint64_t available = 0;
};
bool MapRva(const PeLayout& pe, std::uint32_t rva, MappedRva& out);

// How much address space a section takes before alignment; the loader falls back on
// the stored size when the virtual size is 0.
std::uint32_t SectionExtent(const PeSection& s);

std::uint64_t AlignUp(std::uint64_t v, std::uint32_t alignment);

// Throws PeError "the file is cut short inside WHAT" unless [at, at + n) lies inside b.
void NeedBytes(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t n, const char* what);

// The PE checksum of an image (the field itself counted as zero), as Windows computes it.
std::uint32_t PeChecksum(std::span<const std::uint8_t> image);

}  // namespace instkit::builder
