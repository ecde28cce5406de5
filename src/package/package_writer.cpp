/*
 * Serialises a package header and body into format 1's byte layout, field by field in the order
 * the package readers expect. WriteString and WriteCount refuse what a 16-bit count cannot hold,
 * and file data is pulled from the caller's source through an ExactWriter that holds it to the
 * declared size. Output goes straight to out as it is produced, so bytes written before a throw
 * stay there.
 */
#include "package/package_writer.h"

#include <cstdint>
#include <string>

#include "package/package_reader.h"
#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit::package {
namespace {

void WriteString(const std::u16string& s, OutputStream& out, const char* what) {
  if (s.size() > 0xFFFF) {
    throw Failure(std::string(what) + " is longer than 65,535 UTF-16 units: " + std::to_string(s.size()));
  }
  WriteStreamString(s, out);
}

void WriteBlock(const std::vector<std::uint8_t>& bytes, OutputStream& out) {
  WriteI64(out, static_cast<std::int64_t>(bytes.size()));
  WriteBytes(out, bytes);
}

void WriteCount(std::size_t count, OutputStream& out, const char* section) {
  // Without this refusal the cast would wrap: 65,536 entries would be stored as 0, and a reader
  // would take the first entry's bytes for the next section's count.
  if (count > 0xFFFF) {
    throw Failure(std::string("Too many ") + section + " for one package: " + std::to_string(count));
  }
  WriteU16(out, static_cast<std::uint16_t>(count));
}

}  // namespace

void WritePackageHeader(const PackageHeader& header, OutputStream& out) {
  WriteString(header.title, out, "Title");
  WriteBlock(header.icon, out);
  for (int slot = 0; slot < 2; ++slot) {
    WriteString(header.welcome[slot], out, "Welcome text");
    WriteBlock(header.license[slot], out);
  }
  WriteU8(out, header.showUserData);
  WriteString(header.defaultFolder, out, "DefaultFolder");
  WriteI64(out, header.totalSize);
}

void WritePackageBody(const PackageBody& body, const FileDataSource& source, OutputStream& out) {
  WriteCount(body.folders.size(), out, "folders");
  for (const auto& f : body.folders) {
    WriteString(f.name, out, "Folder name");
    WriteU16(out, f.parent);
  }

  WriteCount(body.files.size(), out, "files");
  for (std::size_t j = 0; j < body.files.size(); ++j) {
    const PackageFile& f = body.files[j];
    WriteString(f.name, out, "File name");
    WriteU16(out, f.folder);
    // Stored as given, even when negative; DataBytes then yields 0, so no data follows, and a
    // reader using DataBytes expects none.
    WriteI64(out, f.size);
    ExactWriter data(out, DataBytes(f), j);
    if (DataBytes(f) > 0) {
      // A source is needed only once a file has data, so a body whose files are all empty can be
      // written without one.
      if (!source) throw Failure("File " + std::to_string(j) + " has data but no source was given");
      source(j, f, data);
    }
    // Catches a source that stopped early: 60 bytes for a declared 100 throws here. Otherwise a
    // reader would take the fields that follow as the rest of the file's data.
    data.Close();
  }

  WriteCount(body.keys.size(), out, "registry keys");
  for (const auto& k : body.keys) {
    WriteString(k.name, out, "Key name");
    WriteU16(out, k.parent);
    WriteU8(out, k.removeOnUndo);
    if (k.view32 != 0) throw Failure("Format 1 has no room for a key's registry view; it needs format 2");
  }

  WriteCount(body.values.size(), out, "registry values");
  for (const auto& v : body.values) {
    WriteString(v.name, out, "Value name");
    WriteU16(out, v.key);
    WriteU8(out, v.kind);
    // The payload's shape is not stored; a reader derives it from the kind byte, so only the
    // fields that kind uses are written.
    switch (PayloadOf(v.kind)) {
      case ValuePayload::Text:
        WriteString(v.textData, out, "Value text");
        break;
      case ValuePayload::Number:
        WriteU32(out, v.numberData);
        break;
      case ValuePayload::TextPair:
        WriteString(v.textData, out, "Value text");
        WriteString(v.textAfter, out, "Value text");
        break;
      case ValuePayload::None:
        break;
    }
  }

  WriteCount(body.shortcuts.size(), out, "shortcuts");
  for (const auto& s : body.shortcuts) {
    if (!s.details.IsPlain())
      throw Failure("Format 1 has no room for a shortcut's details; they need format 2");
    if (!s.languages.empty())
      throw Failure("Format 1 has no room for a shortcut's names in more languages; they need format 2");
    for (const auto& v : s.variant) {
      WriteString(v.name, out, "Shortcut name");
      WriteU8(out, v.targetIsFile);
      WriteU16(out, v.target);
    }
    WriteU16(out, s.folder);
  }

  // No flag marks LogFolder as present: a reader infers it from bytes remaining after the
  // shortcuts, so nothing may be written after the shortcuts when it is absent.
  if (body.logFolder) WriteU16(out, *body.logFolder);
  if (body.finish)
    throw Failure("Format 1 has no room for the program the last page starts; it needs format 2");
}

void WritePackage(const PackageHeader& header, const PackageBody& body, const FileDataSource& source,
                  OutputStream& out) {
  WritePackageHeader(header, out);
  WritePackageBody(body, source, out);
}

}  // namespace instkit::package
