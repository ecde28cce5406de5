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
    if (Position() > kMaxPackageSize) throw TooLarge();
    return got;
  }
  std::uint64_t Position() const override { return in_.Position() - base_; }

 private:
  InputStream& in_;
  std::uint64_t base_;
};

// The walk; returns the first reference fault, throws for a short or damaged stream.
std::optional<PackageFault> Walk(PackageCursor& c, PackageCheck& out) {
  out.header = ReadPackageHeader(c);
  if (auto f = CheckIcon(out.header, c)) return f;
  out.bodyOffset = c.Position();

  PackageBody& b = out.body;
  TableSizes tables;
  const std::uint16_t folderCount = ReadSectionCount(c, Section::Folders);
  if (auto f = CheckFolderCount(folderCount, c)) return f;
  tables.folders += folderCount;
  for (std::size_t k = 0; k < folderCount; ++k) {
    b.folders.push_back(ReadPackageFolder(c, k));
    if (auto f = CheckFolder(b.folders.back(), k, c)) return f;
  }

  const std::uint16_t fileCount = ReadSectionCount(c, Section::Files);
  tables.files = fileCount;
  std::array<std::uint8_t, std::size_t{64} * 1024> scratch{};
  for (std::size_t j = 0; j < fileCount; ++j) {
    b.files.push_back(ReadPackageFileHead(c, j));
    if (auto f = CheckFile(b.files.back(), tables, c)) return f;
    for (std::uint64_t left = DataBytes(b.files.back()); left > 0;) {
      const std::size_t step = left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
      ReadExact(c, scratch.data(), step);
      left -= step;
    }
  }

  const std::uint16_t keyCount = ReadSectionCount(c, Section::Keys);
  if (auto f = CheckKeyCount(keyCount, c)) return f;
  tables.keys += keyCount;
  for (std::size_t k = 0; k < keyCount; ++k) {
    b.keys.push_back(ReadPackageKey(c, k));
    if (auto f = CheckKey(b.keys.back(), k, c)) return f;
  }

  const std::uint16_t valueCount = ReadSectionCount(c, Section::Values);
  for (std::size_t v = 0; v < valueCount; ++v) {
    b.values.push_back(ReadPackageValue(c, v));
    if (auto f = CheckValue(b.values.back(), tables, c)) return f;
  }

  const std::uint16_t shortcutCount = ReadSectionCount(c, Section::Shortcuts);
  for (std::size_t s = 0; s < shortcutCount; ++s) {
    b.shortcuts.push_back(ReadPackageShortcut(c, s));
    if (auto f = CheckShortcut(b.shortcuts.back(), tables, c)) return f;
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
  out.packageSize = c.Position();
  return std::nullopt;
}

}  // namespace

PackageCheck ValidatePackage(InputStream& inflated) {
  PackageCheck out;
  SizeLimit limited(inflated);
  PackageCursor c(limited);
  try {
    out.fault = Walk(c, out);
  } catch (const StreamReadError&) {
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
    InflateStream in(zlibStream);
    return ValidatePackage(in);
  } catch (const Failure& e) {
    out.fault = PackageFault{e.what(), 0};
  }
  return out;
}

}  // namespace instkit::package
