#include "wizard/pages.h"

namespace instkit::wizard {

namespace {

using lang::TextKey;

// clang-format off
constexpr PageSpec kPages[kPageCount] = {
    // licence  Prev   Next caption      Next   Exit   focus
    {true,      false, TextKey::NextButton, false, true,  0},          // welcome and licence
    {false,     true,  TextKey::NextButton, true,  true,  kNameEdit},  // user data and folder
    {false,     true,  TextKey::InstallButton,  true,  true,  kCheckNameEdit},  // review
    {false,     false, TextKey::CancelButton,   true,  false, 0},          // installing
    {false,     false, TextKey::FinishButton,   true,  false, 0},          // finished
};
// clang-format on

}  // namespace

std::span<const PageSpec, kPageCount> Pages() { return kPages; }

}  // namespace instkit::wizard
