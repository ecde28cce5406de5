#include "wizard/pages.h"

namespace instkit::wizard {

namespace {

// clang-format off
constexpr PageSpec kPages[kPageCount] = {
    // licence  Prev   Next caption      Next   Exit   focus
    {true,      false, Msg::MsgNext,     false, true,  0},          // welcome and licence
    {false,     true,  Msg::MsgNext,     true,  true,  kNameEdit},  // user data and folder
    {false,     true,  Msg::MsgInstall,  true,  true,  kCheckNameEdit},  // review
    {false,     false, Msg::MsgCancel,   true,  false, 0},          // installing
    {false,     false, Msg::MsgFinish,   true,  false, 0},          // finished
};
// clang-format on

}  // namespace

std::span<const PageSpec, kPageCount> Pages() { return kPages; }

}  // namespace instkit::wizard
