#pragma once
// The setup's message table: every message box text, caption of the Next button and step text,
// in Russian and in English. Filled once at start from the column of LangIndex.

#include <cstdint>

#include "engine/install.h"

namespace instkit {

enum class Msg : std::uint8_t {
  MsgNext,
  MsgCancel,
  MsgInstall,
  MsgFinish,
  MsgNameRequired,
  MsgUserData,
  MsgNoSpace,
  MsgNoSpaceCaption,
  MsgInstallFailed,
  MsgError,
  MsgInstallCanceled,
  MsgCanceled,
  MsgSelectFolder,
  MsgExitConfirm,
  MsgExitCaption,
  MsgDataCorrupted,
  MsgStepFolders,
  MsgStepFiles,
  MsgStepKeys,
  MsgStepValues,
  MsgStepShortcuts,
  MsgCancelConfirm,
  MsgCancelCaption,
  MsgStepChecking,
  MsgRestartNeeded,
  MsgFilesInUse,  // the caption of the box that offers to close the programs holding files
};

inline constexpr int kMessageCount = 26;

// The text of message m in language langIndex (0 Russian, 1 English; any other value
// reads as English). Static storage; never null.
const wchar_t* MessageText(Msg m, std::uint8_t langIndex);

// The installation's step texts in language langIndex, from the table's rows.
engine::StepTexts StepTextsIn(std::uint8_t langIndex);

// The table as the window uses it: filled once, then read by name.
class MessageTable {
 public:
  void Fill(std::uint8_t langIndex);
  const wchar_t* operator[](Msg m) const { return texts_[static_cast<int>(m)]; }

 private:
  const wchar_t* texts_[kMessageCount] = {};
};

}  // namespace instkit
