#pragma once
// How a window shows one language: mirrored or not, and which fonts draw its script.
// Windows only.
//
// Arabic and Hebrew mirror the whole window (WS_EX_LAYOUTRTL: every child follows, so the
// icon, the buttons and the progress bar take their mirrored places) and read right to
// left; their boxes are MB_RTLREADING | MB_RIGHT.
//
// Fonts: the window names its faces (Tahoma, Arial) as format 1's window always has. A
// language whose script those faces may lack asks for its character set, and the CJK
// languages also for their Windows UI face; where the face is missing or lacks the
// character set, the font mapper takes one that has it (on Windows, where Tahoma and Arial
// also link to the CJK fonts, the named face draws the Latin text and the linked or
// mapped one the rest). English, Russian and the other Latin and Cyrillic languages keep
// the faces and character sets of format 1's window exactly.

#include <windows.h>

#include <optional>
#include <string_view>

#include "lang/texts.h"

namespace instkit {

struct LanguageLook {
  bool rightToLeft = false;
  std::optional<BYTE> charset;    // for every font of the window; nullopt keeps the window's own
  const wchar_t* face = nullptr;  // replaces every face the window names; null keeps them
};

LanguageLook LookOf(const lang::Catalog& catalog);
LanguageLook LookOfCode(std::string_view code, bool rightToLeft);

// The extended style a top-level window of the language adds (WS_EX_LAYOUTRTL or 0).
DWORD LayoutStyleOf(const LanguageLook& look);
// The flags a message box of the language adds (MB_RTLREADING | MB_RIGHT or 0).
UINT BoxStyleOf(const LanguageLook& look);

// A font of the window: face and charset as the window names them, replaced as the look says.
HFONT CreateLookFont(const LanguageLook& look, int height, BYTE charset, const wchar_t* face);

}  // namespace instkit
