#include "package/package_validator.h"

#include <array>
#include <string>

#include "package/ico_file.h"
#include "package/package_reader.h"
#include "package/zlib_stream.h"
#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit::package {
namespace {

// A reference or structure fault found at a known field.
struct FaultAt {
  std::string message;
  std::uint64_t offset;
};

class TooLarge : public Failure {
 public:
  TooLarge() : Failure("The package inflates to 2 GiB or more") {}
};

// Reads the package and keeps the name and offset of the field being read, so that
// whatever stops the walk can say where.
class Cursor final : public InputStream {
 public:
  explicit Cursor(InputStream& in) : in_(in), base_(in.Position()) {}

  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    const std::size_t got = in_.ReadSome(dst, n);
    if (Position() > kMaxPackageSize) throw TooLarge();
    return got;
  }
  std::uint64_t Position() const override { return in_.Position() - base_; }

  // Names the field about to be read, as "Parent of folder entry 4" or "Target of
  // shortcut 0, English variant"; the name is put together only when it is needed.
  void Field(const char* field, const char* entry = nullptr, std::size_t index = 0,
             const char* qualifier = nullptr) {
    field_ = field;
    entry_ = entry;
    index_ = index;
    qualifier_ = qualifier;
    fieldStart_ = Position();
  }
  std::string FieldName() const {
    std::string name = field_;
    if (entry_ != nullptr) name += std::string(" of ") + entry_ + " " + std::to_string(index_);
    if (qualifier_ != nullptr) name += std::string(", ") + qualifier_;
    return name;
  }
  std::uint64_t FieldStart() const { return fieldStart_; }

 private:
  InputStream& in_;
  std::uint64_t base_;
  const char* field_ = "Title";
  const char* entry_ = nullptr;
  std::size_t index_ = 0;
  const char* qualifier_ = nullptr;
  std::uint64_t fieldStart_ = 0;
};

// The icon rules are ParseIco's; this names the first broken one at its byte in the
// package.
std::optional<FaultAt> CheckIcon(const std::vector<std::uint8_t>& icon, std::uint64_t at) {
  if (icon.empty()) return std::nullopt;
  const IcoFile file = ParseIco(icon);
  if (!file.fault) return std::nullopt;
  const std::uint64_t where = at + file.fault->offset;
  switch (file.fault->defect) {
    case IcoDefect::ShortHeader:
      return FaultAt{"Icon block of " + std::to_string(icon.size()) + " bytes is too short for an icon header",
                     where};
    case IcoDefect::Reserved:
      return FaultAt{"Icon header: reserved field is not 0", where};
    case IcoDefect::NotAnIcon:
      return FaultAt{"Icon header: type " + std::to_string(file.type) + " is not an icon", where};
    case IcoDefect::NoImage:
      return FaultAt{"Icon header: the icon holds no image", where};
    case IcoDefect::DirectoryCut:
      return FaultAt{"Icon directory of " + std::to_string(file.count) + " entries does not fit in the " +
                         std::to_string(icon.size()) + "-byte block",
                     where};
    case IcoDefect::ImageOutside:
      return FaultAt{"Icon image " + std::to_string(file.fault->image) + " lies outside the icon block", where};
  }
  return std::nullopt;
}

constexpr const char* kWelcome[2] = {"Welcome slot 0", "Welcome slot 1"};
constexpr const char* kLicense[2] = {"License slot 0", "License slot 1"};
constexpr const char* kVariant[2] = {"Russian variant", "English variant"};

// The walk; returns the first reference fault, throws for a short or damaged stream.
std::optional<FaultAt> Walk(Cursor& c, PackageCheck& out) {
  PackageHeader& h = out.header;
  c.Field("Title");
  h.title = ReadStreamString(c);
  c.Field("Icon");
  const std::uint64_t iconAt = c.Position() + 8;
  h.icon = ReadSizedBlock(c);
  if (auto f = CheckIcon(h.icon, iconAt)) return f;
  for (int slot = 0; slot < 2; ++slot) {
    c.Field(kWelcome[slot]);
    h.welcome[slot] = ReadStreamString(c);
    c.Field(kLicense[slot]);
    h.license[slot] = ReadSizedBlock(c);
  }
  c.Field("ShowUserData");
  h.showUserData = ReadU8(c);
  c.Field("DefaultFolder");
  h.defaultFolder = ReadStreamString(c);
  c.Field("TotalSize");
  h.totalSize = ReadI64(c);
  out.bodyOffset = c.Position();

  PackageBody& b = out.body;
  c.Field("the folder count");
  const std::uint16_t folderCount = ReadU16(c);
  if (folderCount > kMaxFolders) {
    return FaultAt{"The folder count " + std::to_string(folderCount) + " exceeds 65,532", c.FieldStart()};
  }
  const std::uint32_t folderTable = folderCount + std::uint32_t{kFixedFolders};
  // Faults name the field just read: "Folder of file 2 is 9, outside the folder table (0..4)".
  auto fault = [&](std::uint64_t value, const std::string& why) {
    return FaultAt{c.FieldName() + " is " + std::to_string(value) + ", " + why, c.FieldStart()};
  };
  auto folderIndexFault = [&](std::uint16_t index) -> std::optional<FaultAt> {
    if (index < folderTable) return std::nullopt;
    return fault(index, "outside the folder table (0.." + std::to_string(folderTable - 1) + ")");
  };

  for (std::size_t k = 0; k < folderCount; ++k) {
    PackageFolder f;
    c.Field("Name", "folder entry", k);
    f.name = ReadStreamString(c);
    if (f.name.empty()) return FaultAt{c.FieldName() + " is empty", c.FieldStart()};
    if (f.name.back() != u'\\') f.name.push_back(u'\\');
    c.Field("Parent", "folder entry", k);
    f.parent = ReadU16(c);
    const std::size_t own = k + kFixedFolders;
    if (f.parent >= own) return fault(f.parent, "not below the entry's own index " + std::to_string(own));
    b.folders.push_back(std::move(f));
  }

  c.Field("the file count");
  const std::uint16_t fileCount = ReadU16(c);
  std::array<std::uint8_t, std::size_t{64} * 1024> scratch{};
  for (std::size_t j = 0; j < fileCount; ++j) {
    PackageFile f;
    c.Field("Name", "file", j);
    f.name = ReadStreamString(c);
    c.Field("Folder", "file", j);
    f.folder = ReadU16(c);
    if (auto bad = folderIndexFault(f.folder)) return bad;
    c.Field("Data", "file", j);
    f.size = ReadI64(c);
    for (std::uint64_t left = DataBytes(f); left > 0;) {
      const std::size_t step = left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
      ReadExact(c, scratch.data(), step);
      left -= step;
    }
    b.files.push_back(std::move(f));
  }

  c.Field("the key count");
  const std::uint16_t keyCount = ReadU16(c);
  if (keyCount > kMaxKeys) {
    return FaultAt{"The key count " + std::to_string(keyCount) + " exceeds 65,530", c.FieldStart()};
  }
  const std::uint32_t keyTable = keyCount + std::uint32_t{kRootKeys};
  for (std::size_t k = 0; k < keyCount; ++k) {
    PackageKey key;
    c.Field("Name", "key entry", k);
    key.name = ReadStreamString(c);
    c.Field("Parent", "key entry", k);
    key.parent = ReadU16(c);
    const std::size_t own = k + kRootKeys;
    if (key.parent >= own) return fault(key.parent, "not below the entry's own index " + std::to_string(own));
    c.Field("RemoveOnUndo", "key entry", k);
    key.removeOnUndo = ReadU8(c);
    b.keys.push_back(std::move(key));
  }

  c.Field("the value count");
  const std::uint16_t valueCount = ReadU16(c);
  for (std::size_t v = 0; v < valueCount; ++v) {
    PackageValue value;
    c.Field("Name", "value", v);
    value.name = ReadStreamString(c);
    c.Field("Key", "value", v);
    value.key = ReadU16(c);
    if (value.key >= keyTable) {
      return fault(value.key, "outside the key table (0.." + std::to_string(keyTable - 1) + ")");
    }
    c.Field("Kind", "value", v);
    value.kind = ReadU8(c);
    if (PayloadOf(value.kind) == ValuePayload::Text) {
      c.Field("TextData", "value", v);
      value.textData = ReadStreamString(c);
    } else if (PayloadOf(value.kind) == ValuePayload::Number) {
      c.Field("NumberData", "value", v);
      value.numberData = ReadU32(c);
    }
    b.values.push_back(std::move(value));
  }

  c.Field("the shortcut count");
  const std::uint16_t shortcutCount = ReadU16(c);
  for (std::size_t s = 0; s < shortcutCount; ++s) {
    PackageShortcut sc;
    for (int slot = 0; slot < 2; ++slot) {
      ShortcutVariant& v = sc.variant[slot];
      c.Field("Name", "shortcut", s, kVariant[slot]);
      v.name = ReadStreamString(c);
      c.Field("TargetIsFile", "shortcut", s, kVariant[slot]);
      v.targetIsFile = ReadU8(c);
      c.Field("Target", "shortcut", s, kVariant[slot]);
      v.target = ReadU16(c);
      if (v.targetIsFile == 0) {
        if (auto bad = folderIndexFault(v.target)) return bad;
      } else if (v.target >= fileCount) {
        return fault(v.target, "not a file number (the package has " + std::to_string(fileCount) + " files)");
      }
    }
    c.Field("Folder", "shortcut", s);
    sc.folder = ReadU16(c);
    if (auto bad = folderIndexFault(sc.folder)) return bad;
    b.shortcuts.push_back(std::move(sc));
  }

  c.Field("LogFolder");
  b.logFolder = TryReadLogFolder(c);
  if (b.logFolder) {
    if (auto bad = folderIndexFault(*b.logFolder)) return bad;
  }

  // Whatever follows LogFolder is never read by the installer, but the package's size
  // sets the progress range, and reading to the end lets the inflater check its trailer.
  c.Field("the bytes after LogFolder");
  while (c.ReadSome(scratch.data(), scratch.size()) > 0) {
  }
  out.packageSize = c.Position();
  return std::nullopt;
}

}  // namespace

PackageCheck ValidatePackage(InputStream& inflated) {
  PackageCheck out;
  Cursor c(inflated);
  try {
    if (auto fault = Walk(c, out)) out.fault = PackageFault{std::move(fault->message), fault->offset};
  } catch (const StreamReadError&) {
    out.fault = PackageFault{"The package ends inside " + c.FieldName() + " (it is " +
                                 std::to_string(c.Position()) + " bytes long)",
                             c.FieldStart()};
  } catch (const TooLarge& e) {
    out.fault = PackageFault{e.what(), kMaxPackageSize};
  } catch (const Failure& e) {
    // Damaged compressed data, or any other failure of the stream.
    out.fault = PackageFault{std::string(e.what()) + " (while reading " + c.FieldName() + ")", c.Position()};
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
