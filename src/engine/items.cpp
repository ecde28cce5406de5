/*
 * Maps an outcome to a short English phrase by its reason, adding the error number or the aside
 * path in UTF-8 for the reasons that carry one.
 */
#include "engine/items.h"

#include "base/text.h"

namespace instkit::engine {

std::string KeptText(const Outcome& outcome) {
  switch (outcome.kept) {
    case Kept::Gone:
      return {};
    case Kept::NotReached:
      return "not reached: the removal stopped";
    case Kept::NotFlagged:
      return "not flagged for removal";
    case Kept::WasThere:
      return "was there before";
    case Kept::Restored:
      return "was there before, restored";
    case Kept::InUse:
      // An empty aside means the file still has its own name. Otherwise the text has to give the
      // new name, as the file is no longer at the listed one.
      return outcome.aside.empty() ? "in use or access denied"
                                   : "in use, left renamed as " + Utf16ToUtf8(outcome.aside);
    case Kept::AtRestart:
      return "in use: renamed as " + Utf16ToUtf8(outcome.aside) + ", deleted at the next start";
    case Kept::ReadOnly:
      return "read-only";
    case Kept::FolderInPlace:
      return "a folder is in its place";
    case Kept::NotEmpty:
      return "not empty or in use";
    case Kept::ThroughLink:
      return "reached through a link";
    case Kept::HoldsForeign:
      return "holds something that was not installed";
    case Kept::Holds:
      return "holds subkeys or values";
    case Kept::HoldsKept:
      return "holds a listed key that stays";
    case Kept::KeyNotOpened:
      return "its key cannot be opened: error " + std::to_string(outcome.error);
    case Kept::Error:
      return "error " + std::to_string(outcome.error);
  }
  // Reached only when kept holds a value outside the enumerators. With no default label above, a
  // compiler that checks switches can point out a new enumerator without a text.
  return "error " + std::to_string(outcome.error);
}

}  // namespace instkit::engine
