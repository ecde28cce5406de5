/*
 * Holds the uninstaller's messages as a constant table of Russian and English patterns. TextOf
 * picks a row by the enum's value and a column by the language, then copies the pattern with the
 * title put in.
 */
#include "uninstaller/logic/uninstall_texts.h"

#include <array>
#include <string_view>

namespace instkit::uninstaller {
namespace {

struct Row {
  Text text;
  std::u16string_view russian, english;
};

// The rows must stand in the order of the enum, because TextOf finds them by position:
// Text::Partly has the value 3 and takes the fourth row. A row out of place would show the wrong
// message.
constexpr std::array<Row, 7> kTexts = {{
    {Text::Caption, u"Удаление", u"Uninstall"},
    {Text::Question, u"Удалить программу «%s» и все её компоненты с компьютера?",
     u"Remove \"%s\" and all of its components from your computer?"},
    {Text::Removed, u"Программа «%s» удалена с компьютера.", u"\"%s\" was removed from your computer."},
    {Text::Partly, u"Некоторые компоненты программы «%s» не удалось удалить. Их можно удалить вручную.",
     u"Some components of \"%s\" could not be removed. You can delete them manually."},
    {Text::RestartNeeded,
     u"Программа «%s» удалена с компьютера. Некоторые её файлы используются и будут удалены при перезагрузке "
     u"компьютера.",
     u"\"%s\" was removed from your computer. Some of its files are in use and will be deleted when the "
     u"computer restarts."},
    {Text::NoLog, u"Информация для удаления не найдена или повреждена!",
     u"Uninstall information not found or corrupted!"},
    {Text::Removing, u"Удаление программы «%s»...", u"Removing \"%s\"..."},
}};

}  // namespace

std::u16string TextOf(Text text, std::uint8_t langIndex, const std::u16string& title) {
  const Row& row = kTexts[static_cast<std::size_t>(text)];
  const std::u16string_view pattern = langIndex == 0 ? row.russian : row.english;
  std::u16string out;
  // One pass over the pattern only: a title that itself contains "%s" is copied as it is and not
  // expanded again.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The length test keeps a "%" at the very end from reading past the pattern; it is copied like
    // other characters.
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
      out += title;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace instkit::uninstaller
