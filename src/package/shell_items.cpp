/*
 * Reads, writes and checks a shortcut's extra properties and the program offered on the finish
 * page, and picks that program's caption for a language. Reading only collects values; whether
 * they make sense is decided by the matching check, which takes the same cursor afterwards to
 * place a fault at its field. The bytes carry no field tags, so each reader and its writer must
 * keep the same order and widths. The names passed to Begin must also match those the checks pass
 * to Of.
 */
#include <string>

#include "base/failure.h"
#include "package/shell_items_format.h"
#include "records/counted_string.h"

namespace instkit::package {
namespace {

// Tests the length before writing, so an oversized text puts none of its own bytes out: 65,535
// units pass, 65,536 throw. The fields written before it stay in the stream.
void WriteText(const std::u16string& s, OutputStream& out, const char* what) {
  if (s.size() > 0xFFFF) {
    throw Failure(std::string(what) + " is longer than 65,535 UTF-16 units: " + std::to_string(s.size()));
  }
  WriteStreamString(s, out);
}

std::u16string ReadText(PackageCursor& in, const FieldName& name) {
  in.Begin(name);
  return ReadStreamString(in);
}

PackageFault FaultAt(const FieldAt& field, const std::string& why) {
  return PackageFault{field.name.Text() + " " + why, field.start};
}

}  // namespace

// Any index other than 0 means English here, not just 1.
const std::u16string& FinishCaption(const FinishRun& finish, std::uint8_t langIndex) {
  return FinishCaption(finish, langIndex == 0 ? std::u16string_view(u"ru") : std::u16string_view(u"en"));
}

// Goes through the texts once for the wanted language and once for English, so the order of the
// texts matters only for the last resort. With texts "ru" and "de", a wish for "fr" gets the "ru"
// one. The result refers into finish and must not outlive it.
const std::u16string& FinishCaption(const FinishRun& finish, std::u16string_view wanted) {
  // Static because a reference to it is returned when there are no texts at all.
  static const std::u16string kNone;
  for (const std::u16string_view language : {wanted, std::u16string_view(u"en")}) {
    for (const FinishText& t : finish.texts) {
      if (t.language == language) return t.text;
    }
  }
  return finish.texts.empty() ? kNone : finish.texts.front().text;
}

// The index only labels the fields for fault messages; it does not move the cursor.
ShortcutDetails ReadShortcutDetails(PackageCursor& in, std::size_t index) {
  ShortcutDetails d;
  d.arguments = ReadText(in, {"Arguments", "shortcut", index});
  in.Begin({"WorkingFolder", "shortcut", index});
  d.workingFolder = ReadU16(in);
  in.Begin({"Icon", "shortcut", index});
  d.icon = ReadU32(in);
  in.Begin({"IconIndex", "shortcut", index});
  // Stored as the unsigned two's complement pattern, which the writer's cast reverses: -1 travels
  // as 0xFFFFFFFF.
  d.iconIndex = static_cast<std::int32_t>(ReadU32(in));
  d.description = ReadText(in, {"Description", "shortcut", index});
  in.Begin({"Show", "shortcut", index});
  d.show = ReadU8(in);
  d.appId = ReadText(in, {"AppId", "shortcut", index});
  return d;
}

void WriteShortcutDetails(const ShortcutDetails& details, OutputStream& out) {
  WriteText(details.arguments, out, "Shortcut arguments");
  WriteU16(out, details.workingFolder);
  WriteU32(out, details.icon);
  WriteU32(out, static_cast<std::uint32_t>(details.iconIndex));
  WriteText(details.description, out, "Shortcut description");
  WriteU8(out, details.show);
  WriteText(details.appId, out, "Shortcut app_id");
}

std::optional<PackageFault> CheckShortcutDetails(const ShortcutDetails& details, const TableSizes& tables,
                                                 const PackageCursor& in) {
  // The marker is tested first because 0xFFFF would otherwise count as an index outside the table.
  // With 3 folders, 0 to 2 and the marker pass, and 3 is refused.
  if (details.workingFolder != kNoFolder && details.workingFolder >= tables.folders) {
    return FaultAt(in.Of("WorkingFolder"), "is " + std::to_string(details.workingFolder) +
                                               ", outside the folder table (0.." +
                                               std::to_string(tables.folders - 1) + ")");
  }
  if (details.icon != kNoFile && details.icon >= tables.files) {
    return FaultAt(in.Of("Icon"), "is " + std::to_string(details.icon) +
                                      ", not a file number (the package has " + std::to_string(tables.files) +
                                      " files)");
  }
  // The enum has a fixed underlying type, so casting any byte is well defined; a 2 simply equals
  // none of the three.
  const auto show = static_cast<ShowCommand>(details.show);
  if (show != ShowCommand::Normal && show != ShowCommand::Maximized && show != ShowCommand::Minimized) {
    return FaultAt(in.Of("Show"), "is " + std::to_string(details.show) + ", not 1, 3 or 7");
  }
  // An empty id passes and means none; 128 units are still accepted, 129 are not.
  if (details.appId.size() > kMaxAppIdLength || details.appId.find(u' ') != std::u16string::npos) {
    return FaultAt(in.Of("AppId"), "is refused: longer than 128 characters or holding a space");
  }
  return std::nullopt;
}

FinishRun ReadFinishRun(PackageCursor& in) {
  FinishRun f;
  in.Begin({"File", "finish"});
  f.file = ReadU32(in);
  f.arguments = ReadText(in, {"Arguments", "finish"});
  in.Begin({"Checked", "finish"});
  f.checked = ReadU8(in);
  in.Begin({"the text count", "finish"});
  const std::uint16_t count = ReadU16(in);
  // Nothing is reserved from the count, so a count larger than the payload fails at the first
  // missing text instead of allocating for it up front.
  for (std::uint16_t k = 0; k < count; ++k) {
    FinishText t;
    t.language = ReadText(in, {"Language", "finish"});
    t.text = ReadText(in, {"Text", "finish"});
    f.texts.push_back(std::move(t));
  }
  return f;
}

void WriteFinishRun(const FinishRun& finish, OutputStream& out) {
  WriteU32(out, finish.file);
  WriteText(finish.arguments, out, "Finish arguments");
  WriteU8(out, finish.checked);
  // The count field has 16 bits; without this test the cast below would drop the high bits and the
  // reader would stop too early.
  if (finish.texts.size() > 0xFFFF) throw Failure("Too many finish texts");
  WriteU16(out, static_cast<std::uint16_t>(finish.texts.size()));
  for (const FinishText& t : finish.texts) {
    WriteText(t.language, out, "Finish text language");
    WriteText(t.text, out, "Finish text");
  }
}

std::optional<PackageFault> CheckFinishRun(const FinishRun& finish, const TableSizes& tables,
                                           const PackageCursor& in) {
  // Unlike a shortcut's icon, kNoFile gets no exemption here: a finish run must name a real file.
  if (finish.file >= tables.files) {
    return FaultAt(in.Of("File"), "is " + std::to_string(finish.file) +
                                      ", not a file number (the package has " + std::to_string(tables.files) +
                                      " files)");
  }
  if (finish.checked > 1)
    return FaultAt(in.Of("Checked"), "is " + std::to_string(finish.checked) + ", not 0 or 1");
  // With a count of 0 no text field was begun, so the current field is still the text count.
  if (finish.texts.empty()) return FaultAt(in.Current(), "holds no text");
  for (std::size_t k = 0; k < finish.texts.size(); ++k) {
    const FinishText& t = finish.texts[k];
    const bool tag = t.language.size() == 2 && t.language[0] >= u'a' && t.language[0] <= u'z' &&
                     t.language[1] >= u'a' && t.language[1] <= u'z';
    bool again = false;
    // Compares only with earlier texts, so the second of two equal tags is the one refused: for
    // "en", "de", "en" that is text 2.
    for (std::size_t j = 0; j < k; ++j) again = again || finish.texts[j].language == t.language;
    if (!tag || again || t.text.empty()) {
      // Every text is read under the same field names, so the message carries the text's number,
      // counted from 0, to tell them apart.
      return PackageFault{"Finish text " + std::to_string(k) +
                              " is refused: a language tag of two lowercase letters, once, and a text",
                          in.Current().start};
    }
  }
  return std::nullopt;
}

}  // namespace instkit::package
