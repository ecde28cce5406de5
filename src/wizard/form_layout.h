#pragma once
// The wizard window as data: every control with its kind, parent, place at 96 DPI,
// settings, design-time (Russian) caption and event, and the catalog key of each caption,
// which replaces the design-time one. FormWindow (form_window.h) builds the window from them.
// The window is not resizable, so the controls carry no anchors.

#include <cstdint>
#include <span>

#include "lang/texts.h"
#include "wizard/control_ids.h"

namespace instkit::wizard {

enum class Kind : std::uint8_t {
  Label,        // text, painted by the label class
  Bevel,        // a lowered 1-pixel frame
  Image,        // the package icon
  Panel,        // a page; owns its controls
  Button,       // push button
  RadioButton,  // automatic radio button
  Memo,         // multi-line edit
  GroupBox,     // owns its controls
  LabeledEdit,  // an edit with its label above it (the label has an ID of its own)
  ProgressBar,
  CheckBox,  // automatic check box; its caption may wrap (FormWindow::FitCheckBox)
};

enum Option : std::uint32_t {
  kAutoSize = 1u << 0,          // label: width follows the text
  kWordWrap = 1u << 1,          // label: wraps inside its box
  kAlignCenter = 1u << 2,       // label: centred horizontally
  kAlignRight = 1u << 3,        // label: right-aligned
  kLayoutCenter = 1u << 4,      // label: centred vertically
  kReadOnly = 1u << 5,          // edit, memo
  kBtnFaceColour = 1u << 6,     // read-only edit: on the button face colour, else the window colour
  kDefaultButton = 1u << 7,     // Enter presses it
  kCancelButton = 1u << 8,      // Esc presses it
  kDisabled = 1u << 9,          // disabled at design time
  kChecked = 1u << 10,          // radio button selected at design time
  kTabStop = 1u << 11,          // reached with Tab
  kBevelsLowRaised = 1u << 12,  // panel: outer bevel lowered, inner raised
  kBevelRaised = 1u << 13,      // panel: one raised bevel
  kGroupStart = 1u << 14,       // first of a radio group
  kVerticalScroll = 1u << 15,   // memo
};

enum class FontKind : std::uint8_t {
  Form,   // "Tahoma", height -11
  Title,  // "Arial", height -21, RUSSIAN_CHARSET
  Memo,   // "Arial", height -13, RUSSIAN_CHARSET
};

enum class Event : std::uint8_t {
  None,
  NextBtnClick,
  PrevBtnClick,
  ExitBtnClick,
  LicenseRBtnClick,
  BrowseBtnClick,
  InstallEditChange,
};

inline constexpr int kFormId = 0;  // parent value of the window's direct children

struct ControlSpec {
  ControlId id;
  Kind kind;
  int parent;  // kFormId or the ID of a panel or group box
  int left, top, width, height;
  std::uint32_t options;
  const wchar_t* caption;  // design-time text (Russian); null for none
  Event event = Event::None;
  int tag = 0;  // panels: their page
  FontKind font = FontKind::Form;
  // Labeled edits: the ID of their label. Check boxes: the word-wrapping label they sit
  // below, kCheckBoxGap under the end of its text.
  int labelId = 0;
  const wchar_t* labelCaption = nullptr;  // labeled edits: the label's design-time text
};

// Client area of the window at 96 DPI.
inline constexpr int kClientWidth = 542;
inline constexpr int kClientHeight = 485;
// A check box sits this far below the text of the label above it.
inline constexpr int kCheckBoxGap = 12;
// A labeled edit's label: 13 high, 3 above the edit, as the designer places it.
inline constexpr int kEditLabelHeight = 13;
inline constexpr int kEditLabelSpacing = 3;
// The window's design-time caption; the shown one is the catalog's (CaptionKeys).
inline constexpr const wchar_t* kFormCaption = L"Установка";

// Every control, parents before their children, in creation order.
std::span<const ControlSpec> FormControls();

// Tab order of the window's direct children; the order inside panels and group boxes
// is their creation order.
std::span<const ControlId> DirectTabOrder();

// The caption of each control that has one, by its catalog key (lang/texts.h); {title} is
// the product's title. The Next button's caption changes with the page (pages.h).
struct CaptionKey {
  int id;  // kFormId for the window caption
  lang::TextKey key;
};
std::span<const CaptionKey> CaptionKeys();

const ControlSpec* FindSpec(int id);

// The buttons the table marks kDefaultButton (Enter presses it) and kCancelButton (Esc).
ControlId DefaultButton();
ControlId CancelButton();

}  // namespace instkit::wizard
