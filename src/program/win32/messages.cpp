/*
 * Holds the window's texts in one constant table, a row per Msg and a column per language.
 * MessageText is the single place that picks the column; MessageTable::Fill and StepTextsIn both
 * go through it, so the same language index gives the same wording everywhere.
 */
#include "program/win32/messages.h"

#include "base/wide.h"

namespace instkit {

namespace {

// Rows are found by position alone. A new Msg needs its row at the same place and a larger
// kMessageCount: a row too many does not compile, while one too few leaves null texts at the end.
struct Row {
  const wchar_t* russian;
  const wchar_t* english;
};

// In the order of Msg.
constexpr Row kRows[kMessageCount] = {
    {L"Далее >", L"Next >"},
    {L"Отмена", L"Cancel"},
    {L"Установить", L"Install"},
    {L"Завершить", L"Finish"},
    {L"Укажите Ваше полное имя!", L"Specify your full name!"},
    {L"Данные о пользователе", L"User data"},
    {L"На выбранном диске недостаточно свободного места для установки! Выберите другой диск",
     L"Insufficient free space on selected drive! Select another drive"},
    {L"Недостаточно свободного места", L"Insufficient free space"},
    {L"При установке произошла ошибка!", L"An error was occured during the installation!"},
    {L"Ошибка", L"Error"},
    {L"Установка отменена", L"Installation has been canceled"},
    {L"Отменено", L"Canceled"},
    {L"Выбор папки для установки", L"Select the installation folder"},
    {L"Вы уверены, что хотите прервать работу программы установки?",
     L"Are you sure, you want to interrupt the installation?"},
    {L"Прерывание работы", L"Installation interruption"},
    {L"Сведения для установки не найдены или повреждены!", L"Installation data not found or corrupted!"},
    {L"Создание папок...", L"Creating folders..."},
    {L"Копирование файлов...", L"Copying files..."},
    {L"Создание ключей реестра...", L"Creating registry keys..."},
    {L"Запись данных в реестр...", L"Writing registry data..."},
    {L"Создание ярлыков...", L"Creating shortcuts..."},
    {L"Вы уверены, что хотите отменить установку?", L"Are you sure you want to cancel the installation?"},
    {L"Отмена установки", L"Installation cancel"},
    {L"Проверка данных установки...", L"Checking installation data..."},
    {L"Установка успешно завершена. Прежние копии некоторых файлов используются и будут удалены при "
     L"перезагрузке компьютера: перезагрузите его, когда будет удобно. Нажмите кнопку \"Завершить\" для "
     L"выхода из программы установки",
     L"Installation successful. Earlier copies of some files are in use and will be deleted when the "
     L"computer "
     L"restarts: restart it when convenient. Press the button \"Finish\" to exit the installation program"},
    {L"Файлы используются", L"Files in use"},
};

}  // namespace

const wchar_t* MessageText(Msg m, std::uint8_t langIndex) {
  // The enumerator's number is the index, unchecked: MsgCancel is 1 and gives the second row,
  // "Cancel" in English.
  const Row& row = kRows[static_cast<int>(m)];
  return langIndex == 0 ? row.russian : row.english;
}

// Stores pointers to the static literals, not copies, so nothing needs freeing and a second Fill
// simply switches the language. Before the first Fill each entry is null.
void MessageTable::Fill(std::uint8_t langIndex) {
  for (int i = 0; i < kMessageCount; ++i) texts_[i] = MessageText(static_cast<Msg>(i), langIndex);
}

engine::StepTexts StepTextsIn(std::uint8_t langIndex) {
  const auto text = [langIndex](Msg m) { return FromWide(MessageText(m, langIndex)); };
  // The values are matched to StepTexts by position, so this order must follow its members.
  return {text(Msg::MsgStepFolders), text(Msg::MsgStepFiles), text(Msg::MsgStepKeys),
          text(Msg::MsgStepValues), text(Msg::MsgStepShortcuts)};
}

}  // namespace instkit
