#pragma once
// The system's message box, with its text drawn at the advances it was measured with.
// Windows only.
//
// The box sizes its text field by measuring the text. Where the system draws the font
// wider than it measures (a font rasterised in monochrome under Wine, see
// measured_text.h) the last letter of a line is cut: "работу", the final "?". While the
// box is up, a hook on this thread finds the box's text field and paints it with the
// same word wrap and the measured advances, so the text fills exactly the room the box
// made for it. The box, its caption, buttons, icon, sound and answer stay the system's.

#include <windows.h>

namespace instkit::wizard {

// MessageBoxW(owner, text, caption, flags), same arguments and result (0 when the box
// cannot be shown). When the hook cannot be installed the box is shown unchanged. A
// right-to-left language (SetRightToLeftReading) adds MB_RTLREADING | MB_RIGHT.
// Called on the GUI thread only.
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);

}  // namespace instkit::wizard
