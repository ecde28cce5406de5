#pragma once
// The five pages as data: what each page shows and enables when it is entered. One
// routine (TMainForm::SetPage) applies a row; what a page does besides (page 0 refuses
// the licence again, page 3 runs the installation) stays with the page's code.

#include <cstdint>
#include <span>

#include "lang/texts.h"
#include "wizard/control_ids.h"

namespace instkit::wizard {

struct PageSpec {
  bool licenceChoice;  // the two licence radio buttons shown
  bool prevEnabled;
  lang::TextKey nextCaption;
  bool nextEnabled;  // on entry; page 0 switches it with the licence choice
  bool exitEnabled;
  int focus;  // the control that takes the focus on entry while it is shown; 0 none
};

inline constexpr int kPageCount = 5;

// Indexed by page number, 0 to 4.
std::span<const PageSpec, kPageCount> Pages();

}  // namespace instkit::wizard
