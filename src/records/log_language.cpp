/*
 * Encodes the uninstaller's texts for all the package's languages into one payload and decodes it
 * again. The payload names its text keys once, and each catalog then lists its texts in that
 * order, so encoder and decoder both keep a key list and walk it for every language. Decoding
 * checks as it reads and reports damage through Damaged, so a result is returned only when the
 * whole payload has passed.
 */
#include "records/log_language.h"

#include <algorithm>

#include "base/failure.h"
#include "base/text.h"
#include "records/byte_stream.h"
#include "records/counted_string.h"

namespace instkit {
namespace {

[[noreturn]] void Damaged(const std::string& what) { throw DamagedData("The log's language section " + what); }

bool ShownByUninstaller(const lang::KeyInfo& info) { return (info.shownBy & lang::kByUninstaller) != 0; }

void WriteString(const std::u16string& s, OutputStream& out) {
  // WriteStreamString would silently cut a longer text, so it is refused before it gets there.
  if (s.size() > 0xFFFF) throw Failure("a text of the log's language section is too long");
  WriteStreamString(s, out);
}

}  // namespace

std::vector<std::uint8_t> EncodeLogLanguages(const LogLanguages& languages) {
  MemoryWriter out;
  WriteString(Utf8ToUtf16(languages.used), out);
  // This list fixes the order of the key names and of the texts in every catalog; both loops must
  // use it unchanged.
  std::vector<const lang::KeyInfo*> keys;
  for (const lang::KeyInfo& info : lang::Keys()) {
    if (ShownByUninstaller(info)) keys.push_back(&info);
  }
  WriteU16(out, static_cast<std::uint16_t>(keys.size()));
  for (const lang::KeyInfo* info : keys) WriteString(Utf8ToUtf16(info->name), out);
  // The count is tested before the cast below, which would otherwise turn 65,536 languages into 0.
  if (languages.catalogs.size() > 0xFFFF) throw Failure("too many languages for the log");
  WriteU16(out, static_cast<std::uint16_t>(languages.catalogs.size()));
  for (const lang::Catalog& catalog : languages.catalogs) {
    WriteString(Utf8ToUtf16(catalog.code), out);
    WriteString(catalog.nativeName, out);
    WriteU8(out, catalog.rightToLeft ? 1 : 0);
    WriteU16(out, catalog.languageId);
    for (const lang::KeyInfo* info : keys) WriteString(catalog[info->key], out);
  }
  return out.Take();
}

LogLanguages DecodeLogLanguages(std::span<const std::uint8_t> payload) {
  MemoryReader in(payload);
  LogLanguages out;
  try {
    out.used = Utf16ToUtf8(ReadStreamString(in));
    const std::uint16_t keyCount = ReadU16(in);
    std::vector<lang::TextKey> keys;
    for (std::uint16_t k = 0; k < keyCount; ++k) {
      const std::string name = Utf16ToUtf8(ReadStreamString(in));
      // Keys are matched by name and kept in the payload's order, so a log stays readable if the
      // program lists its keys in another order.
      const auto key = lang::KeyNamed(name);
      if (!key) Damaged("names the text key \"" + name + "\", which this program does not know");
      // A repeated key would make a later text overwrite an earlier one in the same catalog.
      if (std::find(keys.begin(), keys.end(), *key) != keys.end()) Damaged("names \"" + name + "\" twice");
      keys.push_back(*key);
    }
    // A known key that the uninstaller does not show is accepted above; what may not happen is
    // that one it shows is absent.
    for (const lang::KeyInfo& info : lang::Keys()) {
      if (ShownByUninstaller(info) && std::find(keys.begin(), keys.end(), info.key) == keys.end()) {
        Damaged("has no text \"" + std::string(info.name) + "\"");
      }
    }
    const std::uint16_t count = ReadU16(in);
    if (count == 0) Damaged("holds no language");
    for (std::uint16_t l = 0; l < count; ++l) {
      // The reference stays valid through the iteration because nothing else is added to the
      // vector until the next one.
      lang::Catalog& catalog = out.catalogs.emplace_back();
      catalog.code = Utf16ToUtf8(ReadStreamString(in));
      catalog.nativeName = ReadStreamString(in);
      const std::uint8_t flags = ReadU8(in);
      if ((flags & ~1u) != 0) Damaged("has flags " + std::to_string(flags));
      catalog.rightToLeft = (flags & 1) != 0;
      catalog.languageId = ReadU16(in);
      for (const lang::TextKey key : keys) catalog[key] = ReadStreamString(in);
      if (!lang::IsLanguageCode(catalog.code)) Damaged("has the code \"" + catalog.code + "\"");
      // The catalog being read is already the last element, so the bound stops before it;
      // otherwise it would match itself.
      for (std::size_t other = 0; other + 1 < out.catalogs.size(); ++other) {
        if (out.catalogs[other].code == catalog.code) Damaged("has \"" + catalog.code + "\" twice");
      }
      for (const lang::TextKey key : keys) {
        const std::u16string& text = catalog[key];
        const lang::KeyInfo& info = lang::InfoOf(key);
        std::vector<std::string> expected;
        for (std::string_view p : info.placeholders) {
          // Unused places in the key's placeholder list are empty and do not count as expected.
          if (!p.empty()) expected.emplace_back(p);
        }
        std::vector<std::string> found = lang::PlaceholdersIn(text);
        // Sorting both lists lets a translation put its placeholders in a different order from the
        // key's, while a missing or extra one still shows as a difference.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        if (text.empty() || found != expected) Damaged("has an unusable text \"" + std::string(info.name) + "\"");
      }
    }
  } catch (const StreamReadError&) {
    Damaged("is cut short");
  }
  // Leftover bytes mean the counts and the data disagree, even though every read succeeded.
  if (!in.AtEnd()) Damaged("is followed by bytes it does not place");
  // This has to wait until all catalogs are read, since the code used comes first in the payload.
  if (std::none_of(out.catalogs.begin(), out.catalogs.end(), [&](const lang::Catalog& c) { return c.code == out.used; })) {
    Damaged("names \"" + out.used + "\" as used, which it holds no catalog for");
  }
  return out;
}

}  // namespace instkit
