#pragma once
// The small box a package can ask for before the wizard (the manifest's language_dialog):
// the package's languages by their own names in a drop-down list, the detected one
// selected, OK and Cancel. Its texts are the detected language's, mirrored for a
// right-to-left one. Windows only.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>

#include "lang/texts.h"

namespace instkit::wizard {

// Shows the box and waits for the answer: the index of the language picked, or nullopt
// when the user cancelled (Cancel, Esc, the close box) or the box cannot be made.
std::optional<std::size_t> PickLanguage(HINSTANCE instance, std::span<const lang::Catalog> languages,
                                        std::size_t detected);

}  // namespace instkit::wizard
