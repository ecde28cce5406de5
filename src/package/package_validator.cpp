/*
 * Walks an inflated package once from first byte to last and turns whatever stops the walk into a
 * PackageFault. Bytes come from the caller's stream through SizeLimit, which enforces the size
 * limit, and PackageCursor, which remembers the field being read. Walk takes the sections in
 * stored order, checks entries as they are read and gathers the table sizes that later entries are
 * checked against. Reference faults are returned as values, while a short, oversized or damaged
 * stream throws and is converted in ValidatePackage.
 */
#include "package/package_validator.h"

#include <array>
#include <string>

#include "package/package_reader.h"
#include "package/zlib_stream.h"
#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit::package {
namespace {

class TooLarge : public Failure {
 public:
  TooLarge() : Failure("The package inflates to 2 GiB or more") {}
};

// Stops the walk once the package has grown past the size limit.
class SizeLimit final : public InputStream {
 public:
  explicit SizeLimit(InputStream& in) : in_(in), base_(in.Position()) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    const std::size_t got = in_.ReadSome(dst, n);
    // The test runs after the read, so a package of exactly kMaxPackageSize bytes passes and the
    // first read that ends beyond it throws.
    if (Position() > kMaxPackageSize) throw TooLarge();
    return got;
  }
  std::uint64_t Position() const override { return in_.Position() - base_; }

 private:
  InputStream& in_;
  std::uint64_t base_;
};

// Reads `count` entries of one section into `out`, checking each as soon as it is read;
// stops at the first fault.
template <typename Entry, typename Read, typename Check>
std::optional<PackageFault> ReadEntries(std::uint16_t count, std::vector<Entry>& out, const Read& read,
                                        const Check& check) {
  for (std::size_t i = 0; i < count; ++i) {
    // The entry is stored before it is checked, so after a fault the rejected entry is the last
    // one in out.
    out.push_back(read(i));
    if (auto f = check(out.back(), i)) return f;
  }
  return std::nullopt;
}

// The walk; returns the first reference fault, throws for a short or damaged stream.
std::optional<PackageFault> Walk(PackageCursor& c, PackageCheck& out) {
  out.header = ReadPackageHeader(c);
  if (auto f = CheckIcon(out.header, c)) return f;
  out.bodyOffset = c.Position();

  PackageBody& b = out.body;
  TableSizes tables;
  const std::uint16_t folderCount = ReadSectionCount(c, Section::Folders);
  if (auto f = CheckFolderCount(folderCount, c)) return f;
  // Added rather than assigned because the table has entries besides the package's own: with 10
  // folder entries, indices 0..12 are valid. The count is checked first so that every index fits
  // in 16 bits.
  tables.folders += folderCount;
  if (auto f = ReadEntries(folderCount, b.folders, [&](std::size_t k) { return ReadPackageFolder(c, k); },
                           [&](const PackageFolder& e, std::size_t k) { return CheckFolder(e, k, c); })) {
    return f;
  }

  const std::uint16_t fileCount = ReadSectionCount(c, Section::Files);
  tables.files = fileCount;
  std::array<std::uint8_t, std::size_t{64} * 1024> scratch{};
  const auto fileHead = [&](std::size_t j) { return ReadPackageFileHead(c, j); };
  // Checks the head, then consumes the data behind it, since the next file head starts only after
  // the last data byte. A faulty head returns before any of its data is read.
  const auto checkFile = [&](const PackageFile& e, std::size_t) -> std::optional<PackageFault> {
    if (auto f = CheckFile(e, tables, c)) return f;
    for (std::uint64_t left = DataBytes(e); left > 0;) {
      // For example, 150,000 bytes go in steps of 65,536, 65,536 and 18,928, each overwriting the
      // one before in scratch.
      const std::size_t step = left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
      ReadExact(c, scratch.data(), step);
      left -= step;
    }
    return std::nullopt;
  };
  if (auto f = ReadEntries(fileCount, b.files, fileHead, checkFile)) return f;

  const std::uint16_t keyCount = ReadSectionCount(c, Section::Keys);
  if (auto f = CheckKeyCount(keyCount, c)) return f;
  tables.keys += keyCount;
  if (auto f = ReadEntries(keyCount, b.keys, [&](std::size_t k) { return ReadPackageKey(c, k); },
                           [&](const PackageKey& e, std::size_t k) { return CheckKey(e, k, c); })) {
    return f;
  }

  if (auto f = ReadEntries(ReadSectionCount(c, Section::Values), b.values,
                           [&](std::size_t v) { return ReadPackageValue(c, v); },
                           [&](const PackageValue& e, std::size_t) { return CheckValue(e, tables, c); })) {
    return f;
  }

  if (auto f = ReadEntries(ReadSectionCount(c, Section::Shortcuts), b.shortcuts,
                           [&](std::size_t s) { return ReadPackageShortcut(c, s); },
                           [&](const PackageShortcut& e, std::size_t) { return CheckShortcut(e, tables, c); })) {
    return f;
  }

  b.logFolder = TryReadLogFolder(c);
  if (b.logFolder) {
    if (auto f = CheckLogFolder(*b.logFolder, tables, c)) return f;
  }

  // Whatever follows LogFolder is never read by the installer, but the package's size
  // sets the progress range, and reading to the end lets the inflater check its trailer.
  c.Begin({"the bytes after LogFolder"});
  while (c.ReadSome(scratch.data(), scratch.size()) > 0) {
  }
  // Taken only after the loop has reached the end of the stream; earlier, Position() would leave
  // out the trailing bytes.
  out.packageSize = c.Position();
  return std::nullopt;
}

}  // namespace

PackageCheck ValidatePackage(InputStream& inflated) {
  PackageCheck out;
  SizeLimit limited(inflated);
  PackageCursor c(limited);
  try {
    // Walk fills out as it goes, so what was read before a throw stays in it. TooLarge is itself a
    // Failure, so its handler must stand before the general one.
    out.fault = Walk(c, out);
  } catch (const StreamReadError&) {
    // The fault points at the start of the cut-off field, not at the end of the stream.
    out.fault = PackageFault{"The package ends inside " + c.Current().name.Text() + " (it is " +
                                 std::to_string(c.Position()) + " bytes long)",
                             c.Current().start};
  } catch (const TooLarge& e) {
    out.fault = PackageFault{e.what(), kMaxPackageSize};
  } catch (const Failure& e) {
    // Damaged compressed data, or any other failure of the stream.
    out.fault =
        PackageFault{std::string(e.what()) + " (while reading " + c.Current().name.Text() + ")", c.Position()};
  }
  return out;
}

PackageCheck ValidateCompressedPackage(std::span<const std::uint8_t> zlibStream) {
  PackageCheck out;
  try {
    // Constructed inside this try because a Failure thrown here would come before
    // ValidatePackage's own handlers are in force; it is reported at offset 0.
    InflateStream in(zlibStream);
    return ValidatePackage(in);
  } catch (const Failure& e) {
    out.fault = PackageFault{e.what(), 0};
  }
  return out;
}

}  // namespace instkit::package
