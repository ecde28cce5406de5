#pragma once
// FormWindow: the wizard's window as the tables of form_layout.h describe it. It creates
// the window and every control from its ControlSpec, places them and sets their fonts
// for the window's DPI (again when the DPI changes), mirrored for a right-to-left
// language, applies the captions of the chosen language and fits the controls to them,
// answers what the tables decide (the default button, the colour of a read-only edit)
// and owns the fonts and the package icon. What the window does, its pages and events,
// belongs to a FormHandler. Windows only.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lang/texts.h"
#include "platform/win32/handles.h"
#include "program/win32/language_look.h"
#include "wizard/form_layout.h"

namespace instkit::wizard {

// Receives every message of the window that FormWindow does not answer itself; nullopt
// leaves it to DefWindowProcW.
class FormHandler {
 public:
  virtual std::optional<LRESULT> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~FormHandler() = default;
};

class FormWindow {
 public:
  FormWindow() = default;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;
  ~FormWindow();

  // Registers the classes, creates the window (hidden) with every control, places them
  // and sets the fonts for the language's look (mirrored for a right-to-left one).
  // Messages go to handler from the window's first on. False when a class or the window
  // itself cannot be created.
  bool Create(HINSTANCE instance, FormHandler& handler, const LanguageLook& look);
  // Shows the window centred on the desktop (the primary screen) at the size its DPI
  // gives, and puts the focus on the first control Tab reaches.
  void Show(int showCommand);
  // Null once the window is destroyed.
  HWND Handle() const { return hwnd_; }
  // Destroys the window now, while its handler still exists (an owner whose handler is
  // itself calls this in its destructor); nothing when it is gone already.
  void Destroy();

  // Sets every caption from the catalog (title fills {title}) and fits the controls to
  // the texts: the catalog's texts of the Next button (all of them, as it changes from
  // page to page) decide the row of buttons' width.
  void ApplyTexts(const lang::Catalog& catalog, const std::u16string& title);
  // Shows icon in the image control (none when empty); `ico` is the icon file it was
  // made from, from which a new icon is made when the DPI changes.
  void SetImage(platform::win32::UniqueIcon icon, std::vector<std::uint8_t> ico);
  int Scale(int value) const;  // 96-DPI pixels at the window's DPI

  // The controls, by the IDs of control_ids.h (kFormId: the window); null for none.
  HWND Control(int id) const;
  std::wstring Text(int id) const;
  void SetText(int id, const std::wstring& text);
  void SetEditText(int id, const std::wstring& text);  // no change event when equal
  bool Visible(int id) const;                          // its own WS_VISIBLE, not its parents'
  bool Checked(int id) const;
  void Enable(int id, bool enabled);
  void SetVisible(int id, bool visible);  // a labeled edit's label goes with it
  void SetChecked(int id, bool checked);
  // Places every check box below the text of its label and sizes it to its caption; the
  // window does it at each layout, its owner after changing either text.
  void FitCheckBoxes();

  // For OwnedWindowProc.
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void CreateControls();
  void ApplyTabOrder();
  void Layout();  // places every control and sets the fonts for the current DPI
  HFONT FontFor(FontKind kind) const;
  // Sets a radio button's width: the table's, or wider up to PrevBtn when its caption in
  // the system's font needs it. Called again whenever its caption changes.
  void FitRadioButton(const ControlSpec& spec);
  // Places the controls whose room depends on their texts (FitToTexts in form_window.cpp).
  void FitToTexts();
  int TextWidth(HWND control, const std::wstring& text) const;  // in the control's font
  // A check box's place and size: kCheckBoxGap below the last line of its label's text
  // (measured and wrapped as the label draws it), the table's width, and as many lines as
  // its caption wraps to beside the box.
  void FitCheckBox(const ControlSpec& spec);

  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  FormHandler* handler_ = nullptr;
  UINT dpi_ = 96;
  LanguageLook look_;
  int extraHeight_ = 0;  // client pixels below the table's height that longer texts need
  std::vector<std::wstring> nextCaptions_;  // every text the Next button shows
  platform::win32::UniqueFont formFont_;
  platform::win32::UniqueFont titleFont_;
  platform::win32::UniqueFont memoFont_;
  platform::win32::UniqueIcon icon_;
  std::vector<std::uint8_t> iconBytes_;  // the package icon, remade when the DPI changes
};

}  // namespace instkit::wizard
