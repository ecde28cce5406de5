#pragma once
// The window classes the wizard draws itself: pages (panels) and group boxes that own
// their controls, labels and bevels. Windows only.

#include <windows.h>

#include <cstdint>

namespace instkit::wizard {

// Class names. ShowPanel recognises the pages by kPanelClass.
inline constexpr wchar_t kPanelClass[] = L"InstkitPanel";
inline constexpr wchar_t kLabelClass[] = L"InstkitLabel";
inline constexpr wchar_t kBevelClass[] = L"InstkitBevel";

// Registers the three classes for this module; false when one cannot be registered.
bool RegisterControlClasses(HINSTANCE instance);

// Creation data of a panel (lpParam of CreateWindowExW).
struct PanelData {
  int tag = 0;               // its page number
  bool doubleBevel = false;  // outer lowered and inner raised; otherwise one raised bevel
};
// The page number a panel was created with; -1 for any other window.
int PanelTag(HWND panel);

// Creation data of a label (lpParam). Options are Option bits of form_layout.h:
// kAutoSize, kWordWrap, kAlignCenter, kAlignRight, kLayoutCenter.
struct LabelData {
  std::uint32_t options = 0;
};

// Lets a group box own controls: their notifications, colour and default-button
// requests go on to the window that owns the group box's page, and an Esc in a child
// does not destroy it. The group box is painted here (frame in the visual style when
// one is active), its caption drawn at the advances it is measured with (see
// measured_text.h). It should clip its children (WS_CLIPCHILDREN): it fills its whole
// client area. False when the subclass cannot be installed.
bool MakeContainer(HWND groupBox);

}  // namespace instkit::wizard
