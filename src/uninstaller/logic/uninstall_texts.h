#pragma once
// The uninstaller's texts in both languages, with the product's title put in.

#include <cstdint>
#include <string>

namespace instkit::uninstaller {

// What the uninstaller says; each has a Russian and an English text.
enum class Text : std::uint8_t {
  Caption,        // every box's and the progress window's caption
  Question,       // asked before anything is removed (Yes/No)
  Removed,        // everything listed is gone
  Partly,         // some listed items stayed (a file in use)
  RestartNeeded,  // removed, but files in use are deleted at the next start
  NoLog,          // no log, or one that is damaged or refused
  Removing,       // the progress window's line above the bar
};

// The text in language langIndex (0 Russian, 1 English; anything else English), with
// every "%s" replaced by title.
std::u16string TextOf(Text text, std::uint8_t langIndex, const std::u16string& title = {});

}  // namespace instkit::uninstaller
