/*
 * Supplies the two built-in catalogs, each made from a table of UTF-8 strings when it is first
 * asked for. BuiltinEnglish and BuiltinRussian pass their table, code, own name and LANGID to
 * Widened, which converts the texts and returns a filled Catalog. Each accessor keeps its result
 * in a static of its own, so later calls return the same object without converting again, and
 * asking for one language doesn't build the other. A text is tied to its key by position alone.
 * Placeholders in braces pass through unchanged, as nothing here fills them in.
 */
#include "lang/texts.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "base/text.h"

// The English and the Russian catalog, built into both programs for format 1 packages,
// which carry no catalog. The same texts as languages/en.toml and languages/ru.toml, in
// the order of the key table; a native test holds them equal. They are kept in UTF-8,
// half the bytes of UTF-16 for English, and widened at their first use.

namespace instkit::lang {
namespace {

// clang-format off
const char* const kEnglish[] = {
    "Installing {title}",
    "< Back",
    "Next >",
    "Exit",
    "Cancel",
    "Install",
    "Finish",
    "Browse...",
    "OK",
    "I accept the terms of License agreement",
    "I do not accept the terms of License agreement",
    "User data",
    "Your full name:",
    "Company:",
    "Installation data",
    "Installation folder:",
    "Approximate installation size:",
    "Free on selected drive:",
    "{size} Kb",
    "All is ready for installation! Check the data, that you have specified, press the \"Back\" button to make changes, if necessary.",
    "If all the data is correct, press the button \"Install\"",
    "Installation folder:",
    "Installing {title}",
    "Installation successful. Press the button \"Finish\" to exit the installation program",
    "Installation successful. Earlier copies of some files are in use and will be deleted when the computer restarts: restart it when convenient. Press the button \"Finish\" to exit the installation program",
    "Specify your full name!",
    "User data",
    "Insufficient free space on selected drive! Select another drive",
    "Insufficient free space",
    "An error was occured during the installation!",
    "Error",
    "Installation has been canceled",
    "Canceled",
    "Select the installation folder",
    "Are you sure, you want to interrupt the installation?",
    "Installation interruption",
    "Installation data not found or corrupted!",
    "Are you sure you want to cancel the installation?",
    "Installation cancel",
    "Checking installation data...",
    "Creating folders...",
    "Copying files...",
    "Creating registry keys...",
    "Writing registry data...",
    "Creating shortcuts...",
    "A newer version of \"{title}\" ({installed}) is already installed. This setup contains version {version}.",
    "Version {installed} is installed and will be updated to {version}.",
    "Version {installed} is installed and will be replaced by the older version {version}.",
    "Version {installed} is installed and will be repaired.",
    "Files in use",
    "The following programs are using files that the setup must replace:\n\n{programs}\nClose them now? Those that allow it will be started again when the installation ends.\n\nIf you choose No, they keep running with the earlier files, and you may need to restart the computer at the end.",
    "The following programs are using files of \"{title}\" that must be removed:\n\n{programs}\nClose them now? Those that allow it will be started again when the removal ends.\n\nIf you choose No, the files in use will be deleted when the computer restarts.",
    "process {id}",
    "and {count} more",
    "Setup",
    "Usage: setup.exe [/S] [/CLOSEAPPS] [/RUN] [/CURRENTUSER | /ALLUSERS] [/DIR=\"folder\"] [/NAME=\"name\"] [/ORG=\"organization\"] [/LANG={languages}] [/LOG=\"file\"]\r\n\r\n/S — install without any window\r\n/CLOSEAPPS — without a window, close the programs that use files to be replaced\r\n/RUN — without a window, start the program the setup offers once it is installed\r\n/CURRENTUSER, /ALLUSERS — install for the current user only or for all users (where the product allows both)\r\n/DIR — the installation folder\r\n/NAME, /ORG — the user's name and organisation\r\n/LANG — the language: {languages}\r\n/LOG — write an install log to the file\r\n\r\nExit codes: 0 installed, 1 installation failed, 2 cancelled, 3 unusable command line, 4 installation data damaged, 5 not enough free space, 6 a newer version is installed, 7 installed in the other scope (for all users or for the user alone), 3010 installed, restart needed.",
    "Select Setup Language",
    "Select the language to use during the installation:",
    "Uninstall",
    "Remove \"{title}\" and all of its components from your computer?",
    "\"{title}\" was removed from your computer.",
    "Some components of \"{title}\" could not be removed. You can delete them manually.",
    "\"{title}\" was removed from your computer. Some of its files are in use and will be deleted when the computer restarts.",
    "Uninstall information not found or corrupted!",
    "Removing \"{title}\"...",
    "\"{title}\" is already installed for all users of this computer. To install it for yourself only, first remove that installation.",
    "\"{title}\" is already installed for your account only. To install it for all users, first remove that installation.",
    "Choose whom to install the program for:",
    "Install for me only (recommended)",
    "Install for all users (administrator rights needed)",
};

// Entry n must translate entry n of kEnglish and keep its placeholders. Texts that are equal in
// English still need separate entries, because they can differ here: 15 and 21 are both
// "Installation folder:" in English but have two wordings in Russian. The array takes its size
// from the list, so a lost entry, or a lost comma that joins two neighbouring strings, lowers the
// count and stops the build at the static_assert below. Two entries that trade places keep the
// count and pass it.
const char* const kRussian[] = {
    "Установка {title}",
    "< Назад",
    "Далее >",
    "Выход",
    "Отмена",
    "Установить",
    "Завершить",
    "Обзор...",
    "ОК",
    "Я принимаю условия Лицензионного соглашения",
    "Я не принимаю условия Лицензионного соглашения",
    "Данные о пользователе",
    "Ваше полное имя:",
    "Организация:",
    "Данные для установки",
    "Папка для установки:",
    "Приблизительный объем файлов:",
    "Свободно на выбранном диске:",
    "{size} Kb",
    "Все готово для установки! Проверьте указанные Вами данные, при необходимости нажмите кнопку \"Назад\" для внесения изменений.",
    "Если все данные введены верно, нажмите кнопку \"Установить\"",
    "Папка, в которую будет установлена программа:",
    "Выполняется установка {title}",
    "Установка успешно завершена. Нажмите кнопку \"Завершить\" для выхода из программы установки",
    "Установка успешно завершена. Прежние копии некоторых файлов используются и будут удалены при перезагрузке компьютера: перезагрузите его, когда будет удобно. Нажмите кнопку \"Завершить\" для выхода из программы установки",
    "Укажите Ваше полное имя!",
    "Данные о пользователе",
    "На выбранном диске недостаточно свободного места для установки! Выберите другой диск",
    "Недостаточно свободного места",
    "При установке произошла ошибка!",
    "Ошибка",
    "Установка отменена",
    "Отменено",
    "Выбор папки для установки",
    "Вы уверены, что хотите прервать работу программы установки?",
    "Прерывание работы",
    "Сведения для установки не найдены или повреждены!",
    "Вы уверены, что хотите отменить установку?",
    "Отмена установки",
    "Проверка данных установки...",
    "Создание папок...",
    "Копирование файлов...",
    "Создание ключей реестра...",
    "Запись данных в реестр...",
    "Создание ярлыков...",
    "Уже установлена более новая версия «{title}» ({installed}). Эта программа установки содержит версию {version}.",
    "Установлена версия {installed}; она будет обновлена до {version}.",
    "Установлена версия {installed}; она будет заменена более старой версией {version}.",
    "Установлена версия {installed}; она будет восстановлена.",
    "Файлы используются",
    "Следующие программы используют файлы, которые программа установки должна заменить:\n\n{programs}\nЗакрыть их сейчас? Те из них, что это допускают, будут снова запущены по окончании установки.\n\nЕсли выбрать «Нет», они продолжат работать с прежними файлами, а в конце может потребоваться перезагрузка компьютера.",
    "Следующие программы используют файлы программы «{title}», которые нужно удалить:\n\n{programs}\nЗакрыть их сейчас? Те из них, что это допускают, будут снова запущены по окончании удаления.\n\nЕсли выбрать «Нет», используемые файлы будут удалены при перезагрузке компьютера.",
    "процесс {id}",
    "и ещё {count}",
    "Установка",
    "Использование: setup.exe [/S] [/CLOSEAPPS] [/RUN] [/CURRENTUSER | /ALLUSERS] [/DIR=\"папка\"] [/NAME=\"имя\"] [/ORG=\"организация\"] [/LANG={languages}] [/LOG=\"файл\"]\r\n\r\n/S — установка без окон\r\n/CLOSEAPPS — без окон закрыть программы, которые используют заменяемые файлы\r\n/RUN — без окон запустить программу, которую предлагает установка, после её завершения\r\n/CURRENTUSER, /ALLUSERS — установить только для текущего пользователя или для всех пользователей (если программа допускает оба способа)\r\n/DIR — папка установки\r\n/NAME, /ORG — имя пользователя и организация\r\n/LANG — язык: {languages}\r\n/LOG — записать журнал установки в файл\r\n\r\nКоды выхода: 0 установлено, 1 ошибка установки, 2 отменено, 3 неверная командная строка, 4 данные установки повреждены, 5 недостаточно места на диске, 6 установлена более новая версия, 7 программа уже установлена в другой области (для всех пользователей или только для одного), 3010 установлено, нужна перезагрузка.",
    "Выбор языка установки",
    "Выберите язык, который будет использоваться при установке:",
    "Удаление",
    "Удалить программу «{title}» и все её компоненты с компьютера?",
    "Программа «{title}» удалена с компьютера.",
    "Некоторые компоненты программы «{title}» не удалось удалить. Их можно удалить вручную.",
    "Программа «{title}» удалена с компьютера. Некоторые её файлы используются и будут удалены при перезагрузке компьютера.",
    "Информация для удаления не найдена или повреждена!",
    "Удаление программы «{title}»...",
    "Программа «{title}» уже установлена для всех пользователей этого компьютера. Чтобы установить её только для себя, сначала удалите эту установку.",
    "Программа «{title}» уже установлена только для вашей учётной записи. Чтобы установить её для всех пользователей, сначала удалите эту установку.",
    "Выберите, для кого установить программу:",
    "Установить только для меня (рекомендуется)",
    "Установить для всех пользователей (требуются права администратора)",
};
// clang-format on
static_assert(std::size(kEnglish) == kTextKeyCount && std::size(kRussian) == kTextKeyCount);

// The table is taken by reference to an array of exactly kTextKeyCount strings, so one of another
// length doesn't compile and the loop can't run past its end. Both nativeName and the texts must
// be UTF-8. They are plain char literals, so the compiler's source and execution character sets
// have to be UTF-8 too; otherwise the Cyrillic letters would reach Utf8ToUtf16 as other bytes.
Catalog Widened(std::string code, const char* nativeName, std::uint16_t languageId,
                const char* const (&texts)[kTextKeyCount]) {
  Catalog catalog;
  // The code is what FindByCode compares with a requested language, ignoring the case of ASCII
  // letters, so "EN" finds "en".
  catalog.code = std::move(code);
  // The language's name for itself, widened like the texts: "Русский" is 14 bytes in UTF-8 and
  // becomes 7 UTF-16 units.
  catalog.nativeName = Utf8ToUtf16(nativeName);
  // ChooseForUser matches this against the user's LANGID and passes over a catalog whose id is 0,
  // so a built-in catalog needs a real one to be picked by language.
  catalog.languageId = languageId;
  // The same index on both sides carries the table's order over into the catalog. For i = 4 the
  // Russian table gives "Отмена", 12 bytes that become 6 UTF-16 units in texts[4].
  for (std::size_t i = 0; i < kTextKeyCount; ++i) catalog.texts[i] = Utf8ToUtf16(texts[i]);
  return catalog;
}

}  // namespace

// Returns a reference to one object that lives until the program's statics are destroyed, so
// callers can hold on to it without copying the texts. The first call pays for the conversion of
// the whole table.
const Catalog& BuiltinEnglish() {
  // C++ runs this initialisation once even when several threads arrive together, and tries it
  // again at the next call if it throws. The id equals the one KnownLanguageId gives for "en". Its
  // low ten bits are 0x009, so a user with 0x0809 also matches it in the second pass of
  // ChooseForUser.
  static const Catalog catalog = Widened("en", "English", 0x0409, kEnglish);
  return catalog;
}

// Works as BuiltinEnglish does, with a separate static, so neither function depends on the other
// having been called first.
const Catalog& BuiltinRussian() {
  // The id must agree with the "ru" entry of kKnownIds, which is also 0x0419. Its low ten bits are
  // 0x019.
  static const Catalog catalog = Widened("ru", "Русский", 0x0419, kRussian);
  return catalog;
}

}  // namespace instkit::lang
