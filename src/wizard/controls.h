#pragma once
// The controls the wizard draws itself: pages (panels) and bevels, window classes of
// their own; labels and group boxes, standard controls it paints over. Windows only.

#include <windows.h>

#include <cstdint>

namespace instkit::wizard {

// Class names. ShowPanel recognises the pages by kPanelClass.
inline constexpr wchar_t kPanelClass[] = L"InstkitPanel";
inline constexpr wchar_t kBevelClass[] = L"InstkitBevel";

// Registers the two classes for this module; false when one cannot be registered.
bool RegisterControlClasses(HINSTANCE instance);

// Creation data of a panel (lpParam of CreateWindowExW).
struct PanelData {
  int tag = 0;               // its page number
  bool doubleBevel = false;  // outer lowered and inner raised; otherwise one raised bevel
};
// The page number a panel was created with; -1 for any other window.
int PanelTag(HWND panel);

// Creates a label: a standard static text control (class "Static"), so that assistive
// technology reads it as text and names the control that follows it in z-order by it,
// painted by a subclass at the advances it is measured with (see measured_text.h).
// Options are Option bits of form_layout.h: kAutoSize (the width follows the text),
// kWordWrap, kAlignCenter, kAlignRight, kLayoutCenter. Null when it cannot be created.
HWND CreateLabel(HWND parent, int id, const wchar_t* text, DWORD style, std::uint32_t options);

// Lets a group box own controls: their notifications, colour and default-button
// requests go on to the window that owns the group box's page, and an Esc in a child
// does not destroy it. The group box is painted here (frame in the visual style when
// one is active), its caption drawn at the advances it is measured with (see
// measured_text.h). It should clip its children (WS_CLIPCHILDREN): it fills its whole
// client area. False when the subclass cannot be installed.
bool MakeContainer(HWND groupBox);

// A multi-line edit claims every key in a dialog: Tab and Shift+Tab then stay inside it
// (the keyboard cannot leave the licence text), Esc only sends WM_CLOSE to its parent,
// which a page ignores, and Enter looks for the default button among the page's
// controls, where it is not. After this the edit leaves Tab, Enter and Esc to the
// window's dialog keys, where they move on and press Next and Exit as everywhere else
// (for the read-only licence text, which has no use for them). False when the subclass
// cannot be installed.
bool LeaveDialogKeysToWindow(HWND multiLineEdit);

}  // namespace instkit::wizard
