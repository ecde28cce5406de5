/*
 * Judges one package entry at a time and reports the first broken rule with the place where the
 * field starts. A check gets the entry already read and the cursor that read it, and asks the
 * cursor for the field's name and start. It must therefore run before the cursor begins the next
 * entry, which drops the fields of this one. The private helpers each return an optional fault, so
 * a check can chain them and pass on the first.
 */
#include "package/package_checks.h"

#include "base/name_rules.h"
#include "package/ico_file.h"

namespace instkit::package {
namespace {

// "<field> is <value>, <why>", at the field's start.
PackageFault Fault(const FieldAt& field, std::uint64_t value, const std::string& why) {
  return PackageFault{field.name.Text() + " is " + std::to_string(value) + ", " + why, field.start};
}

// tables.folders already includes the three fixed folders: with two package folders it is 5, and
// indices 0 to 4 pass.
std::optional<PackageFault> FolderIndex(std::uint16_t index, const TableSizes& tables, const FieldAt& field) {
  if (index < tables.folders) return std::nullopt;
  return Fault(field, index, "outside the folder table (0.." + std::to_string(tables.folders - 1) + ")");
}

// A parent must come earlier in the table, which rules out an entry that is its own parent and any
// cycle. Folder entry 1 has the index 1 + 3 = 4, so parents 0 to 3 pass.
std::optional<PackageFault> Parent(std::uint16_t parent, std::size_t own, const FieldAt& field) {
  if (parent < own) return std::nullopt;
  return Fault(field, parent, "not below the entry's own index " + std::to_string(own));
}

// A name the rules of base/name_rules.h refuse, at the field's start.
std::optional<PackageFault> Refused(const FieldAt& field, const Result<>& checked) {
  if (checked) return std::nullopt;
  return PackageFault{field.name.Text() + " is refused: " + checked.problem().text, field.start};
}

}  // namespace

// The cursor must still hold the header's fields. They share one list with the section counts, so
// this works until the first folder entry begins.
std::optional<PackageFault> CheckIcon(const PackageHeader& header, const PackageCursor& in) {
  const std::vector<std::uint8_t>& icon = header.icon;
  if (icon.empty()) return std::nullopt;
  const IcoFile file = ParseIco(icon);
  if (!file.fault) return std::nullopt;
  // The block's bytes follow its 8-byte count.
  const std::uint64_t where = in.Of("Icon").start + 8 + file.fault->offset;
  switch (file.fault->defect) {
    case IcoDefect::ShortHeader:
      return PackageFault{
          "Icon block of " + std::to_string(icon.size()) + " bytes is too short for an icon header", where};
    case IcoDefect::Reserved:
      return PackageFault{"Icon header: reserved field is not 0", where};
    case IcoDefect::NotAnIcon:
      return PackageFault{"Icon header: type " + std::to_string(file.type) + " is not an icon", where};
    case IcoDefect::NoImage:
      return PackageFault{"Icon header: the icon holds no image", where};
    case IcoDefect::DirectoryCut:
      return PackageFault{"Icon directory of " + std::to_string(file.count) + " entries does not fit in the " +
                              std::to_string(icon.size()) + "-byte block",
                          where};
    case IcoDefect::ImageOutside:
      return PackageFault{"Icon image " + std::to_string(file.fault->image) + " lies outside the icon block",
                          where};
  }
  // Each IcoDefect listed above returns on its own; this line only gives every path a result.
  return std::nullopt;
}

// Takes the field's start from Current(), so it must be called right after the count was read.
// With the three fixed folders 65,532 entries make 65,535, and the highest index is 65,534.
std::optional<PackageFault> CheckFolderCount(std::uint16_t count, const PackageCursor& in) {
  if (count <= kMaxPackageFolders) return std::nullopt;
  return PackageFault{"The folder count " + std::to_string(count) + " exceeds 65,532", in.Current().start};
}

// The same limit for keys: 65,530 entries and the five roots make 65,535. The number in the
// message is written out and must follow the constant if that changes.
std::optional<PackageFault> CheckKeyCount(std::uint16_t count, const PackageCursor& in) {
  if (count <= kMaxPackageKeys) return std::nullopt;
  return PackageFault{"The key count " + std::to_string(count) + " exceeds 65,530", in.Current().start};
}

std::optional<PackageFault> CheckFolder(const PackageFolder& folder, std::size_t index, const PackageCursor& in) {
  // The reader appends a backslash to every name, so an empty name and a lone
  // backslash both arrive as "\": neither names a folder below the parent.
  if (folder.name == u"\\") {
    const FieldAt& name = in.Of("Name");
    return PackageFault{name.name.Text() + " is empty", name.start};
  }
  // Comes after the lone backslash test, so that an empty name gets its own message. The parent is
  // compared with the entry's own index, so no table sizes are needed.
  if (auto bad = Refused(in.Of("Name"), CheckRelativeName(folder.name))) return bad;
  return Parent(folder.parent, index + kFixedFolderCount, in.Of("Parent"));
}

std::optional<PackageFault> CheckFile(const PackageFile& file, const TableSizes& tables, const PackageCursor& in) {
  if (auto bad = Refused(in.Of("Name"), CheckRelativeName(file.name))) return bad;
  // back() is undefined on an empty string, so this line relies on the name check above to have
  // turned an empty name away.
  if (file.name.back() == u'\\' || file.name.back() == u'/') {
    // The Problem becomes a failed Result, so the message has the same form as for other names:
    // "Name of file 3 is refused: a file name ending with a separator".
    return Refused(in.Of("Name"), Problem{"a file name ending with a separator"});
  }
  return FolderIndex(file.folder, tables, in.Of("Folder"));
}

// The first package key has the index 5, so its parent can only be one of the roots 0 to 4; later
// keys may also lie below earlier ones.
std::optional<PackageFault> CheckKey(const PackageKey& key, std::size_t index, const PackageCursor& in) {
  if (auto bad = Refused(in.Of("Name"), CheckKeyName(key.name))) return bad;
  return Parent(key.parent, index + kRootKeyCount, in.Of("Parent"));
}

// The name is not judged, since an empty one stands for the key's default value.
std::optional<PackageFault> CheckValue(const PackageValue& value, const TableSizes& tables,
                                       const PackageCursor& in) {
  if (value.key < tables.keys) return std::nullopt;
  return Fault(in.Of("Key"), value.key, "outside the key table (0.." + std::to_string(tables.keys - 1) + ")");
}

// Needs the final folder and file counts in tables, because a target may point at any entry of
// either.
std::optional<PackageFault> CheckShortcut(const PackageShortcut& shortcut, const TableSizes& tables,
                                          const PackageCursor& in) {
  for (int slot = 0; slot < 2; ++slot) {
    const ShortcutVariant& v = shortcut.variant[slot];
    // The shortcut's file is its name with ".lnk" added.
    if (auto bad = Refused(in.Of("Name", kVariantNames[slot]), CheckRelativeName(v.name + u".lnk"))) return bad;
    // The qualifier picks the right variant's field; both variants have a Target under the same
    // entry.
    const FieldAt& target = in.Of("Target", kVariantNames[slot]);
    // Any value other than 0 makes the target a file number. Those start at 0: with 4 files, 0 to
    // 3 pass.
    if (v.targetIsFile == 0) {
      if (auto bad = FolderIndex(v.target, tables, target)) return bad;
    } else if (v.target >= tables.files) {
      return Fault(target, v.target, "not a file number (the package has " + std::to_string(tables.files) + " files)");
    }
  }
  return FolderIndex(shortcut.folder, tables, in.Of("Folder"));
}

// Meant for a package that has a log folder; TryReadLogFolder gives no value to pass here when the
// stream ends before it.
std::optional<PackageFault> CheckLogFolder(std::uint16_t logFolder, const TableSizes& tables,
                                           const PackageCursor& in) {
  return FolderIndex(logFolder, tables, in.Of("LogFolder"));
}

}  // namespace instkit::package
