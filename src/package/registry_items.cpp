/*
 * Turns registry items into bytes, reads them back and checks them, one entry at a time. The
 * writers and readers mirror each other field by field, so a change of order or width in one must
 * be made in the other. The readers announce each field to the cursor before taking it and judge
 * almost nothing; the checks then ask the cursor for a field by the same name, to say which field
 * is wrong and where it starts. Texts with folder numbers go through one expander, for checking as
 * well as for use.
 */
#include "package/registry_items.h"

#include "base/failure.h"
#include "base/name_rules.h"
#include "records/counted_string.h"

namespace instkit::package {
namespace {

// The most bytes a binary value holds: the registry keeps large data badly, and a reader
// must not allocate what a damaged count says.
constexpr std::uint32_t kMaxBinaryBytes = 1u << 20;

// The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
void WriteText(const std::u16string& text, OutputStream& out) {
  if (text.size() > 0xFFFF) throw Failure("A text of a registry item is longer than 65,535 characters");
  WriteStreamString(text, out);
}

// The low half comes first, as WriteTypedValue stores it: 0x100000002 is the number 2 followed by
// the number 1. The halves are read in separate statements because C++ does not fix the order in
// which the operands of | are evaluated.
std::uint64_t ReadU64(InputStream& in) {
  const std::uint64_t low = ReadU32(in);
  return low | (std::uint64_t{ReadU32(in)} << 32);
}

// The field's name opens the message, so why must carry the sentence on, as in "is 7, not 0 or 1".
PackageFault Fault(const FieldAt& field, const std::string& why) {
  return PackageFault{field.name.Text() + " " + why, field.start};
}

std::optional<PackageFault> Refused(const FieldAt& field, const Result<>& checked) {
  if (checked) return std::nullopt;
  return Fault(field, "is refused: " + checked.problem().text);
}

std::optional<PackageFault> FileNumber(std::uint16_t file, const TableSizes& tables, const FieldAt& field) {
  if (file < tables.files) return std::nullopt;
  return Fault(field, "is " + std::to_string(file) + ", not a file number (the package has " +
                          std::to_string(tables.files) + " files)");
}

// Runs the real expansion with empty folder names and drops the result, so a text passes here
// exactly when ExpandFolders accepts it for the same folder count.
std::optional<PackageFault> Folders(std::u16string_view text, const TableSizes& tables, const FieldAt& field) {
  const Result<std::u16string> expanded =
      ExpandFolders(text, tables.folders, [](std::uint16_t) { return std::u16string(); });
  if (expanded) return std::nullopt;
  return Fault(field, "is refused: " + expanded.problem().text);
}

// One level of a key name: not empty, no backslash.
Result<> OneLevel(std::u16string_view name) {
  if (name.find(u'\\') != std::u16string_view::npos) return Problem{"a name with a backslash"};
  return CheckKeyName(name);
}

// Compared by hand so that the answer covers ASCII only and does not change with the locale.
bool AsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool AsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

const TypedKindInfo* FindTypedKind(std::uint8_t kind) {
  for (const TypedKindInfo& info : kTypedKinds) {
    if (static_cast<std::uint8_t>(info.kind) == kind) return &info;
  }
  return nullptr;
}

const TypedKindInfo* FindTypedKind(std::string_view manifestName) {
  for (const TypedKindInfo& info : kTypedKinds) {
    if (info.manifestName == manifestName) return &info;
  }
  return nullptr;
}

// Copies text from left to right and acts only on "{". With folder 2 being C:\Acme, "{2}\bin"
// becomes "C:\Acme\bin", while "{{2}" becomes "{2}". A "}" that closes no number is copied as it
// is, and what folder returns is not scanned again.
Result<std::u16string> ExpandFolders(std::u16string_view text, std::uint32_t folderCount,
                                     const std::function<std::u16string(std::uint16_t)>& folder) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'{') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'{') {
      out.push_back(u'{');
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    std::uint32_t index = 0;
    // end - i is 1 at the first digit, so at most five digits are taken. The index therefore stays
    // at or below 99999 and cannot overflow; leading zeros count as digits.
    while (end < text.size() && AsciiDigit(text[end]) && end - i <= 5) {
      index = index * 10 + static_cast<std::uint32_t>(text[end] - u'0');
      ++end;
    }
    // Refuses a brace with no digit after it ("{app}"), a text that stops early ("{2") and a
    // number followed by something other than "}", which includes a sixth digit.
    if (end == i + 1 || end >= text.size() || text[end] != u'}') {
      return Problem{"a \"{\" that opens no folder number (\"{{\" stands for \"{\")"};
    }
    if (index >= folderCount) {
      return Problem{"folder " + std::to_string(index) + " is outside the folder table (0.." +
                     std::to_string(folderCount - 1) + ")"};
    }
    out += folder(static_cast<std::uint16_t>(index));
    // Leaves i on the closing brace; the loop's own step then moves past it.
    i = end;
  }
  return out;
}

// The kind byte goes out before the data because it alone tells the reader how the data is laid
// out. The limits are tested after the name, key and kind are written, so on a Failure out already
// holds the start of the entry.
void WriteTypedValue(const TypedValue& value, OutputStream& out) {
  WriteText(value.name, out);
  WriteU16(out, value.key);
  WriteU8(out, value.kind);
  switch (static_cast<TypedKind>(value.kind)) {
    case TypedKind::ExpandText:
      WriteText(value.text, out);
      break;
    case TypedKind::MultiText:
      // Tested before the cast below, which would turn 65,536 texts into a count of 0.
      if (value.texts.size() > 0xFFFF) throw Failure("A multi_text value holds more than 65,535 texts");
      WriteU16(out, static_cast<std::uint16_t>(value.texts.size()));
      for (const std::u16string& t : value.texts) WriteText(t, out);
      break;
    case TypedKind::Dword:
      if (value.number > 0xFFFFFFFFu) throw Failure("A dword value of more than 32 bits");
      WriteU32(out, static_cast<std::uint32_t>(value.number));
      break;
    case TypedKind::Qword:
      WriteU32(out, static_cast<std::uint32_t>(value.number));
      WriteU32(out, static_cast<std::uint32_t>(value.number >> 32));
      break;
    case TypedKind::Binary:
      if (value.data.size() > kMaxBinaryBytes) throw Failure("A binary value holds more than 1 MiB");
      WriteU32(out, static_cast<std::uint32_t>(value.data.size()));
      WriteBytes(out, value.data);
      break;
    default:
      throw Failure("A typed value of kind " + std::to_string(value.kind) + ", which no registry type has");
  }
}

void WritePathEntry(const PathEntry& entry, OutputStream& out) {
  WriteU16(out, entry.folder);
  WriteU8(out, entry.prepend);
}

// An icon of kNoFileNumber is stored like any other number; CheckFileType gives it its meaning.
void WriteFileType(const FileType& type, OutputStream& out) {
  WriteText(type.extension, out);
  WriteText(type.progId, out);
  WriteText(type.description, out);
  WriteU16(out, type.icon);
  WriteU16(out, type.open);
  WriteText(type.arguments, out);
}

void WriteUrlProtocol(const UrlProtocol& protocol, OutputStream& out) {
  WriteText(protocol.scheme, out);
  WriteText(protocol.description, out);
  WriteU16(out, protocol.open);
  WriteText(protocol.arguments, out);
}

// Each Begin must come just before the read it names, so that the field's start is right for the
// checks. Key and kind are taken as stored, even when out of range, and left to CheckTypedValue.
TypedValue ReadTypedValue(PackageCursor& in, std::size_t index) {
  TypedValue v;
  in.Begin({"Name", "typed value", index});
  v.name = ReadStreamString(in);
  in.Begin({"Key", "typed value", index});
  v.key = ReadU16(in);
  in.Begin({"Kind", "typed value", index});
  v.kind = ReadU8(in);
  in.Begin({"Data", "typed value", index});
  switch (static_cast<TypedKind>(v.kind)) {
    case TypedKind::ExpandText:
      v.text = ReadStreamString(in);
      break;
    case TypedKind::MultiText: {
      const std::uint16_t count = ReadU16(in);
      // The list grows as texts are actually read; nothing is reserved from the stored count.
      for (std::uint16_t k = 0; k < count; ++k) v.texts.push_back(ReadStreamString(in));
      break;
    }
    case TypedKind::Dword:
      v.number = ReadU32(in);
      break;
    case TypedKind::Qword:
      v.number = ReadU64(in);
      break;
    case TypedKind::Binary: {
      const std::uint32_t size = ReadU32(in);
      // Must stay ahead of the resize, which allocates the whole size at once. Exactly 1,048,576
      // bytes still pass, as they do in WriteTypedValue.
      if (size > kMaxBinaryBytes) throw DamagedData("a binary value of more than 1 MiB");
      v.data.resize(size);
      ReadExact(in, v.data.data(), v.data.size());
      break;
    }
    default:
      // The length of an unknown kind's data cannot be known, so none of it is consumed and the
      // cursor stays where that data begins. The entry has to be checked before another is read
      // from the same cursor.
      break;  // CheckTypedValue names it
  }
  return v;
}

PathEntry ReadPathEntry(PackageCursor& in, std::size_t index) {
  PathEntry e;
  in.Begin({"Folder", "Path entry", index});
  e.folder = ReadU16(in);
  in.Begin({"Position", "Path entry", index});
  e.prepend = ReadU8(in);
  return e;
}

FileType ReadFileType(PackageCursor& in, std::size_t index) {
  FileType t;
  in.Begin({"Extension", "file type", index});
  t.extension = ReadStreamString(in);
  in.Begin({"ProgID", "file type", index});
  t.progId = ReadStreamString(in);
  in.Begin({"Description", "file type", index});
  t.description = ReadStreamString(in);
  in.Begin({"Icon", "file type", index});
  t.icon = ReadU16(in);
  in.Begin({"Open", "file type", index});
  t.open = ReadU16(in);
  in.Begin({"Arguments", "file type", index});
  t.arguments = ReadStreamString(in);
  return t;
}

UrlProtocol ReadUrlProtocol(PackageCursor& in, std::size_t index) {
  UrlProtocol p;
  in.Begin({"Scheme", "URL protocol", index});
  p.scheme = ReadStreamString(in);
  in.Begin({"Description", "URL protocol", index});
  p.description = ReadStreamString(in);
  in.Begin({"Open", "URL protocol", index});
  p.open = ReadU16(in);
  in.Begin({"Arguments", "URL protocol", index});
  p.arguments = ReadStreamString(in);
  return p;
}

// Reports the first fault only, in the order key, kind, data. The kind is looked up before the
// switch, so the default case there is reached only by Dword, Qword and Binary, whose limits the
// reader has already applied.
std::optional<PackageFault> CheckTypedValue(const TypedValue& value, const TableSizes& tables,
                                            const PackageCursor& in) {
  if (value.key >= tables.keys) {
    return Fault(in.Of("Key"), "is " + std::to_string(value.key) + ", outside the key table (0.." +
                                   std::to_string(tables.keys - 1) + ")");
  }
  if (FindTypedKind(value.kind) == nullptr) {
    return Fault(in.Of("Kind"), "is " + std::to_string(value.kind) + ", which no registry type has");
  }
  const FieldAt& data = in.Of("Data");
  switch (static_cast<TypedKind>(value.kind)) {
    case TypedKind::ExpandText:
      return Folders(value.text, tables, data);
    case TypedKind::MultiText:
      for (const std::u16string& t : value.texts) {
        // REG_MULTI_SZ ends each text with a NUL and the list with an empty text, so "a", "", "b"
        // would be read back as "a" alone.
        if (t.empty() || t.find(u'\0') != std::u16string::npos) {
          return Fault(data, "holds an empty text or one with a NUL, which would end the list");
        }
        if (auto bad = Folders(t, tables, data)) return bad;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<PackageFault> CheckPathEntry(const PathEntry& entry, const TableSizes& tables,
                                           const PackageCursor& in) {
  if (entry.folder >= tables.folders) {
    return Fault(in.Of("Folder"), "is " + std::to_string(entry.folder) + ", outside the folder table (0.." +
                                      std::to_string(tables.folders - 1) + ")");
  }
  if (entry.prepend > 1) return Fault(in.Of("Position"), "is " + std::to_string(entry.prepend) + ", not 0 or 1");
  return std::nullopt;
}

std::optional<PackageFault> CheckFileType(const FileType& type, const TableSizes& tables, const PackageCursor& in) {
  if (auto bad = Refused(in.Of("Extension"), CheckExtension(type.extension))) return bad;
  if (auto bad = Refused(in.Of("ProgID"), CheckProgId(type.progId))) return bad;
  // The marker for no icon skips the range test. The file that opens the type has no such
  // exception and must be in the file table.
  if (type.icon != kNoFileNumber) {
    if (auto bad = FileNumber(type.icon, tables, in.Of("Icon"))) return bad;
  }
  return FileNumber(type.open, tables, in.Of("Open"));
}

std::optional<PackageFault> CheckUrlProtocol(const UrlProtocol& protocol, const TableSizes& tables,
                                             const PackageCursor& in) {
  if (auto bad = Refused(in.Of("Scheme"), CheckSchemeName(protocol.scheme))) return bad;
  return FileNumber(protocol.open, tables, in.Of("Open"));
}

Result<> CheckSchemeName(std::u16string_view scheme) {
  // The empty test comes first because scheme[0] needs a character. "acme+v2" passes, "2acme" does
  // not.
  if (scheme.empty() || !AsciiLetter(scheme[0])) return Problem{"a scheme starts with a letter"};
  for (const char16_t c : scheme) {
    if (!AsciiLetter(c) && !AsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') {
      return Problem{"a scheme holds only letters, digits, \"+\", \"-\" and \".\""};
    }
  }
  if (scheme.size() > 64) return Problem{"a scheme of more than 64 characters"};
  return {};
}

Result<> CheckExtension(std::u16string_view extension) {
  if (extension.size() < 2 || extension[0] != u'.') return Problem{"an extension is \".\" and a name"};
  // A dot found at index 1 means the name itself starts with one: "..a" is refused, while
  // ".tar.gz" passes because its next dot is at index 4.
  if (extension.find(u'.', 1) == 1) return Problem{"an extension is \".\" and a name"};
  return OneLevel(extension);
}

Result<> CheckProgId(std::u16string_view progId) {
  // With a leading dot refused here and required by CheckExtension, no text passes as both a
  // ProgID and an extension. Dots further in are fine, as in "Acme.Document".
  if (progId.empty() || progId[0] == u'.') return Problem{"a ProgID starts with a letter"};
  if (progId.size() > 39) return Problem{"a ProgID of more than 39 characters"};
  return OneLevel(progId);
}

}  // namespace instkit::package
