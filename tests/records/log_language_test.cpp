// The uninstall log's language section: what the setup records, the uninstaller reads
// back; a payload no installation writes refuses the whole log.

#include "records/log_language.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/failure.h"
#include "records/byte_stream.h"
#include "records/counted_string.h"
#include "records/uninstall_log.h"

namespace instkit {
namespace {

// The catalogs as the log holds them: the uninstaller's texts alone.
lang::Catalog UninstallerPart(lang::Catalog catalog) {
  for (const lang::KeyInfo& info : lang::Keys()) {
    // Only the text is emptied; the key stays in the catalog, so the result can be compared with a
    // decoded catalog as a whole.
    if ((info.shownBy & lang::kByUninstaller) == 0) catalog[info.key].clear();
  }
  return catalog;
}

// The third catalog differs from the built-in ones in code, native name, direction and language
// id, so a field lost on the way through the log makes the comparison fail.
LogLanguages Sample() {
  lang::Catalog arabicLike = UninstallerPart(lang::BuiltinEnglish());
  arabicLike.code = "ar";
  arabicLike.nativeName = u"العربية";
  arabicLike.rightToLeft = true;
  arabicLike.languageId = 0x0401;
  return {"ru", {UninstallerPart(lang::BuiltinEnglish()), UninstallerPart(lang::BuiltinRussian()), arabicLike}};
}

// Frames a payload as the language section of an otherwise empty log. The five plain sections must
// come first, and the form must be Sectioned, because a plain log takes no typed sections.
std::vector<std::uint8_t> LogWith(const std::vector<std::uint8_t>& payload) {
  UninstallLogWriter w(LogForm::Sectioned);
  w.BeginFolders(u"Product", 0, u"C:\\App\\");
  w.BeginFiles(0);
  w.BeginKeys(0);
  w.BeginValues(0);
  w.BeginShortcuts(0);
  w.BeginSection(kLanguageSection);
  w.AddSectionBytes(payload);
  w.EndSection();
  w.Finish();
  return w.Bytes();
}

TEST(LogLanguage, WhatTheSetupRecordsTheUninstallerReadsBack) {
  const LogLanguages sample = Sample();
  // Texts the uninstaller never shows are left out of the log.
  LogLanguages whole = sample;
  // One catalog gets its full set of texts back; the encoder must strip it to the same bytes as
  // the sample.
  whole.catalogs[0] = lang::BuiltinEnglish();
  EXPECT_EQ(EncodeLogLanguages(whole), EncodeLogLanguages(sample));

  const UninstallLog log = ReadUninstallLog(LogWith(EncodeLogLanguages(sample)));
  ASSERT_TRUE(log.complete);
  // The language section and the end section, which Finish adds.
  ASSERT_EQ(log.sections.size(), 2u);
  EXPECT_EQ(log.sections[0].type, kLanguageSection);
  EXPECT_EQ(DecodeLogLanguages(log.sections[0].bytes), sample);
}

TEST(LogLanguage, APayloadNoInstallationWritesRefusesTheLog) {
  const std::vector<std::uint8_t> good = EncodeLogLanguages(Sample());
  // Damages a copy of the good payload by overwriting the first match of a text, stored as 16-bit
  // units with the low byte first. Both texts need the same length, as the counts around them are
  // not adjusted: "uninstall_caption" and "uninstall_removed" are 17 units each.
  const auto changed = [&](std::u16string_view from, std::u16string_view to) {
    std::vector<std::uint8_t> bytes = good;
    std::vector<std::uint8_t> a, b;
    for (char16_t c : from) a.insert(a.end(), {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)});
    for (char16_t c : to) b.insert(b.end(), {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)});
    const auto at = std::search(bytes.begin(), bytes.end(), a.begin(), a.end());
    EXPECT_NE(at, bytes.end());
    std::copy(b.begin(), b.end(), at);
    return bytes;
  };
  LogLanguages unknownUsed = Sample();
  // No catalog of the sample has this code. The encoder does not object, so the refusal has to
  // come from the decoder.
  unknownUsed.used = "de";
  std::vector<std::uint8_t> followed = good;
  followed.push_back(0);
  const struct {
    const char* name;
    std::vector<std::uint8_t> payload;
  } cases[] = {
      {"cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"followed by a byte", followed},
      {"used names no catalog", EncodeLogLanguages(unknownUsed)},
      {"a key unknown", changed(u"uninstall_caption", u"uninstall_captiom")},
      {"a key twice", changed(u"uninstall_caption", u"uninstall_removed")},
      {"a placeholder changed", changed(u"Removing \"{title}\"", u"Removing \"{titel}\"")},
      {"a code twice", changed(u"\u0002ar", u"\u0002ru")},  // the count before the code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeLogLanguages(c.payload), DamagedData);
    // The same payload inside a well-formed log must make the whole read fail, not just lose the
    // languages.
    EXPECT_THROW(ReadUninstallLog(LogWith(c.payload)), DamagedData);
  }
}

}  // namespace
}  // namespace instkit
