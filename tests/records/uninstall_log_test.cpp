// The uninstall log's two forms: the plain form, and the sectioned form that later item
// kinds grow by typed sections after the five of the plain form. Both read back what
// was written; a reader refuses whole what it cannot name after the shortcut section;
// a log cut short keeps its entries read whole and is not complete.

#include "records/uninstall_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "records/byte_stream.h"

namespace instkit {
namespace {

UninstallLogWriter Written(LogForm form) {
  UninstallLogWriter w(form);
  w.BeginFolders(u"Product", 1, u"C:\\App\\");
  w.AddFolder(u"Data\\", 2);
  w.BeginFiles(2);
  w.AddFile(u"app.exe", 2);
  w.AddFile(u"data.bin", 3);
  w.BeginKeys(1);
  w.AddKey(u"Software\\Vendor", 2, 1);
  w.BeginValues(1);
  w.AddValue(u"Path", 5);
  w.BeginShortcuts(1);
  w.AddShortcut(u"App.lnk", 0);
  return w;
}

std::vector<std::uint8_t> Bytes(LogForm form) {
  UninstallLogWriter w = Written(form);
  w.Finish();
  return w.Bytes();
}

// The sectioned form's opening with its mark, and a section with its header.
std::vector<std::uint8_t> Opening(std::uint16_t layout = kLogLayout, char last = 'S') {
  MemoryWriter out;
  out.Write(kLogOpening, sizeof kLogOpening);
  const std::uint8_t mark[4] = {'I', 'K', 'L', static_cast<std::uint8_t>(last)};
  out.Write(mark, sizeof mark);
  WriteU16(out, layout);
  return out.Take();
}
std::vector<std::uint8_t> Section(std::uint16_t type, std::vector<std::uint8_t> body) {
  MemoryWriter out;
  WriteU16(out, type);
  WriteU32(out, static_cast<std::uint32_t>(body.size()));
  WriteBytes(out, body);
  return out.Take();
}
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void ExpectEntriesOfTheSample(const UninstallLog& log) {
  EXPECT_EQ(log.title, u"Product");
  ASSERT_EQ(log.folders.size(), 2u);
  EXPECT_EQ(log.folders[1].name, u"Data\\");
  ASSERT_EQ(log.files.size(), 2u);
  EXPECT_EQ(log.files[1].name, u"data.bin");
  EXPECT_EQ(log.files[1].index, 3);
  ASSERT_EQ(log.keys.size(), 1u);
  EXPECT_EQ(log.keys[0].removeOnUndo, 1);
  ASSERT_EQ(log.values.size(), 1u);
  ASSERT_EQ(log.shortcuts.size(), 1u);
  EXPECT_EQ(log.shortcuts[0].name, u"App.lnk");
}

TEST(UninstallLogForms, BothFormsReadBackWhatWasWritten) {
  const std::vector<std::uint8_t> plain = Bytes(LogForm::Plain);
  const std::vector<std::uint8_t> sectioned = Bytes(LogForm::Sectioned);
  // The sectioned form is the plain one between the opening and the end section. To a
  // reader of the plain form alone the opening is an empty title and a folder count of
  // 65535, which it refuses as damaged.
  EXPECT_EQ(sectioned, Opening() + plain + Section(kEndSection, {}));
  EXPECT_EQ(std::vector<std::uint8_t>(sectioned.begin(), sectioned.begin() + 10),
            (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 'I', 'K', 'L', 'S', 1, 0}));

  const UninstallLog p = ReadUninstallLog(plain);
  ExpectEntriesOfTheSample(p);
  EXPECT_TRUE(p.complete);
  EXPECT_FALSE(p.layout.has_value());
  EXPECT_TRUE(p.sections.empty());

  const UninstallLog s = ReadUninstallLog(sectioned);
  ExpectEntriesOfTheSample(s);
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.layout, kLogLayout);
  ASSERT_EQ(s.sections.size(), 1u);
  EXPECT_EQ(s.sections[0].type, kEndSection);
}

// A section the writer frames gets its length when it ends; while it is open it runs to
// the end of the log. Either way a reader that does not know its type refuses the log.
TEST(UninstallLogForms, ASectionOfAnUnknownTypeIsRefusedWhole) {
  const std::vector<std::uint8_t> plain = Bytes(LogForm::Plain);
  constexpr std::uint16_t kUnknown = 100;  // a type no reader knows
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"an unknown section before the end",
       Opening() + plain + Section(kUnknown, {1, 2, 3}) + Section(kEndSection, {})},
      {"an unknown section without an end", Opening() + plain + Section(kUnknown, {})},
      {"an unknown section cut inside its bytes", Opening() + plain + Section(kUnknown, {1, 2, 3, 4})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const UninstallLog unchecked = ReadUninstallLogUnchecked(bytes);
    ASSERT_FALSE(unchecked.sections.empty());
    EXPECT_EQ(unchecked.sections[0].type, kUnknown);
    try {
      ReadUninstallLog(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const DamagedData& e) {
      EXPECT_NE(std::string(e.what()).find("type 100, which this program does not know"), std::string::npos)
          << e.what();
    }
  }

  UninstallLogWriter w = Written(LogForm::Sectioned);
  w.BeginSection(kUnknown);
  const std::vector<std::uint8_t> open = w.Bytes();
  UninstallLog read = ReadUninstallLogUnchecked(open);
  ASSERT_EQ(read.sections.size(), 1u);
  EXPECT_EQ(read.sections[0].length, kOpenSectionLength);
  EXPECT_FALSE(read.complete);
  EXPECT_THROW(ReadUninstallLog(open), DamagedData);

  w.EndSection();
  w.Finish();
  EXPECT_EQ(w.Bytes(), Opening() + plain + Section(kUnknown, {}) + Section(kEndSection, {}));
  read = ReadUninstallLogUnchecked(w.Bytes());
  EXPECT_TRUE(read.complete);
  ASSERT_EQ(read.sections.size(), 2u);
  EXPECT_THROW(ReadUninstallLog(w.Bytes()), DamagedData);

  // A plain log has no sections to write.
  UninstallLogWriter plainWriter = Written(LogForm::Plain);
  EXPECT_THROW(plainWriter.BeginSection(kUnknown), Failure);
}

TEST(UninstallLogForms, BytesNeitherFormPlacesAreRefused) {
  const std::vector<std::uint8_t> plain = Bytes(LogForm::Plain);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"a byte after a plain log", plain + std::vector<std::uint8_t>{0}},
      {"an opening without the mark", Opening(kLogLayout, 'X') + plain + Section(kEndSection, {})},
      {"a layout this reader does not know", Opening(2) + plain + Section(kEndSection, {})},
      {"an end section with bytes", Opening() + plain + Section(kEndSection, {0})},
      {"a byte after the end section",
       Opening() + plain + Section(kEndSection, {}) + std::vector<std::uint8_t>{0}},
      {"a section after the end section",
       Opening() + plain + Section(kEndSection, {}) + Section(kEndSection, {})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadUninstallLog(bytes), DamagedData);
    // The check alone, as the undo makes it on a log it is handed, refuses it too.
    EXPECT_THROW(CheckUninstallLog(ReadUninstallLogUnchecked(bytes)), DamagedData);
  }
}

// Cut anywhere, a sectioned log is not complete; cut after its shortcut section it keeps
// every entry, and inside the five sections it reads as the plain log cut there does.
TEST(UninstallLogForms, ASectionedLogCutShortIsIncompleteAndKeepsWhatItRead) {
  const std::vector<std::uint8_t> plain = Bytes(LogForm::Plain);
  const std::vector<std::uint8_t> sectioned = Bytes(LogForm::Sectioned);
  const std::size_t opening = Opening().size();
  for (std::size_t cut = 0; cut < sectioned.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const UninstallLog log = ReadUninstallLog(std::span<const std::uint8_t>(sectioned.data(), cut));
    EXPECT_FALSE(log.complete);
    if (cut >= opening + plain.size()) {
      ExpectEntriesOfTheSample(log);
    } else if (cut >= opening) {
      const UninstallLog asPlain =
          ReadUninstallLog(std::span<const std::uint8_t>(plain.data(), cut - opening));
      EXPECT_EQ(log.folders.size(), asPlain.folders.size());
      EXPECT_EQ(log.files.size(), asPlain.files.size());
      EXPECT_EQ(log.keys.size(), asPlain.keys.size());
      EXPECT_EQ(log.values.size(), asPlain.values.size());
      EXPECT_EQ(log.shortcuts.size(), asPlain.shortcuts.size());
    } else {
      EXPECT_TRUE(log.folders.empty());
    }
  }
}

// The sections of Path entries, file types and URL protocols: read back as written; cut,
// they keep the entries written whole; broken, the whole log is refused.
TEST(UninstallLogForms, RegistryItemSectionsReadBackAndAreChecked) {
  const auto written = [](bool close) {
    UninstallLogWriter w = Written(LogForm::Sectioned);
    w.BeginSection(kPathSection);
    w.AddPathEntry(1, u"C:\\App\\bin");
    w.AddPathEntry(0, u"D:\\Tools");
    w.EndSection();
    w.BeginSection(kFileTypeSection);
    w.AddFileType(1, u".acme", u"Acme.Doc", 1);
    w.EndSection();
    w.BeginSection(kUrlProtocolSection);
    w.AddUrlProtocol(0, u"acme", u"\"C:\\App\\a.exe\" \"%1\"");
    if (close) {
      w.EndSection();
      w.Finish();
    }
    return w.Bytes();
  };
  const std::vector<std::uint8_t> bytes = written(true);
  const UninstallLog log = ReadUninstallLog(bytes);
  EXPECT_TRUE(log.complete);
  ExpectEntriesOfTheSample(log);
  EXPECT_EQ(log.pathEntries, (std::vector<LogPathEntry>{{1, u"C:\\App\\bin"}, {0, u"D:\\Tools"}}));
  EXPECT_EQ(log.fileTypes, (std::vector<LogFileType>{{1, u".acme", u"Acme.Doc", 1}}));
  EXPECT_EQ(log.urlProtocols, (std::vector<LogUrlProtocol>{{0, u"acme", u"\"C:\\App\\a.exe\" \"%1\""}}));

  // A section still open (a cancelled run's log) holds what was written.
  const UninstallLog open = ReadUninstallLog(written(false));
  EXPECT_FALSE(open.complete);
  EXPECT_EQ(open.urlProtocols.size(), 1u);
  // Cut anywhere: never complete, and never an entry that was not written whole.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const UninstallLog part = ReadUninstallLog(std::span<const std::uint8_t>(bytes.data(), cut));
    EXPECT_FALSE(part.complete);
    EXPECT_LE(part.pathEntries.size(), 2u);
    for (std::size_t k = 0; k < part.pathEntries.size(); ++k) EXPECT_EQ(part.pathEntries[k], log.pathEntries[k]);
    if (!part.fileTypes.empty()) {
      EXPECT_EQ(part.fileTypes[0], log.fileTypes[0]);
    }
    if (!part.urlProtocols.empty()) {
      EXPECT_EQ(part.urlProtocols[0], log.urlProtocols[0]);
    }
  }

  const std::vector<std::uint8_t> plain = Bytes(LogForm::Plain);
  const auto entry = [](std::uint8_t scope, std::u16string text) {
    MemoryWriter out;
    WriteU8(out, scope);
    WriteU16(out, static_cast<std::uint16_t>(text.size()));
    for (const char16_t c : text) WriteU16(out, static_cast<std::uint16_t>(c));
    return out.Take();
  };
  const auto counted = [](std::u16string text) {
    MemoryWriter out;
    WriteU16(out, static_cast<std::uint16_t>(text.size()));
    for (const char16_t c : text) WriteU16(out, static_cast<std::uint16_t>(c));
    return out.Take();
  };
  const std::vector<std::uint8_t> end = Section(kEndSection, {});
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> damaged = {
      {"a scope of 2", Opening() + plain + Section(kPathSection, entry(2, u"C:\\x")) + end},
      {"an empty Path entry", Opening() + plain + Section(kPathSection, entry(0, u"")) + end},
      {"a Path entry with a separator", Opening() + plain + Section(kPathSection, entry(0, u"C:\\a;C:\\b")) + end},
      {"bytes after the last entry",
       Opening() + plain + Section(kPathSection, entry(0, u"C:\\x") + std::vector<std::uint8_t>{0}) + end},
      {"a section twice",
       Opening() + plain + Section(kPathSection, entry(0, u"C:\\x")) + Section(kUrlProtocolSection, entry(0, u"a") + counted(u"b")) +
           Section(kPathSection, entry(0, u"C:\\y")) + end},
      {"an extension of two levels",
       Opening() + plain + Section(kFileTypeSection, entry(0, u".a\\b") + counted(u"P") + std::vector<std::uint8_t>{0}) +
           end},
  };
  for (const auto& [name, log] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadUninstallLog(log), DamagedData);
  }
}

// The keys in the 32-bit registry view: read back onto their entries; a section that
// names no key of the log, or leaves a key below a listed one out, refuses the log.
TEST(UninstallLogForms, TheKeyViewSectionReadsBackAndIsChecked) {
  UninstallLogWriter w = Written(LogForm::Sectioned);
  WriteKeyViewSection(w, {5});
  w.Finish();
  const UninstallLog log = ReadUninstallLog(w.Bytes());
  EXPECT_TRUE(log.complete);
  ASSERT_EQ(log.keys.size(), 1u);
  EXPECT_EQ(log.keys[0].view32, 1);
  EXPECT_EQ(ReadUninstallLog(Bytes(LogForm::Sectioned)).keys[0].view32, 0);

  // Two keys, the second below the first.
  UninstallLogWriter two(LogForm::Sectioned);
  two.BeginFolders(u"Product", 0, u"C:\\App\\");
  two.BeginFiles(0);
  two.BeginKeys(2);
  two.AddKey(u"Software\\Vendor", 3, 1);
  two.AddKey(u"Sub", 5, 1);
  two.BeginValues(0);
  two.BeginShortcuts(0);
  const std::vector<std::uint8_t> plain = two.Bytes();
  const std::vector<std::uint8_t> end = Section(kEndSection, {});
  EXPECT_EQ(ReadUninstallLog(plain + Section(kKeyViewSection, {5, 0, 6, 0}) + end).keys[1].view32, 1);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> damaged = {
      {"half an index", plain + Section(kKeyViewSection, {5}) + end},
      {"a root", plain + Section(kKeyViewSection, {3, 0, 5, 0, 6, 0}) + end},
      {"a key outside the table", plain + Section(kKeyViewSection, {5, 0, 6, 0, 7, 0}) + end},
      {"out of order", plain + Section(kKeyViewSection, {6, 0, 5, 0}) + end},
      {"a key below a listed one left out", plain + Section(kKeyViewSection, {5, 0}) + end},
      {"a key listed below one left out", plain + Section(kKeyViewSection, {6, 0}) + end},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadUninstallLog(bytes), DamagedData);
  }
}

}  // namespace
}  // namespace instkit
