#pragma once
// What a package asks of the shell beyond format 1's shortcuts: the properties of a
// shortcut that Windows' links hold (arguments, working folder, icon, tooltip, window
// state, AppUserModelID), and the program a setup offers to start when it ends. Format 2
// stores them in sections of their own (docs/package-format-2.md); format 1 has no room
// for them, and its writer refuses a package that uses them.
//
// Their bytes: package/shell_items_format.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::package {

// A shortcut's window state: the SW_ value the link stores (IShellLinkW::SetShowCmd).
enum class ShowCommand : std::uint8_t { Normal = 1, Maximized = 3, Minimized = 7 };

inline constexpr std::uint16_t kNoFolder = 0xFFFF;
inline constexpr std::uint32_t kNoFile = 0xFFFFFFFF;
// The longest AppUserModelID the shell takes.
inline constexpr std::size_t kMaxAppIdLength = 128;

// A shortcut's properties beyond its name, target and folder. The defaults are format 1's
// link: no arguments, the target's own folder as working folder, the target's own icon,
// no tooltip, a normal window, no AppUserModelID.
struct ShortcutDetails {
  std::u16string arguments;                 // passed as given
  std::uint16_t workingFolder = kNoFolder;  // a folder index; kNoFolder: the target's folder
  std::uint32_t icon = kNoFile;             // a file number; kNoFile: the target's own icon
  std::int32_t iconIndex = 0;               // the icon's index in that file (negative: a resource id)
  std::u16string description;               // the tooltip
  std::uint8_t show = static_cast<std::uint8_t>(ShowCommand::Normal);
  std::u16string appId;  // System.AppUserModel.ID; empty: none

  bool IsPlain() const { return *this == ShortcutDetails{}; }
  bool operator==(const ShortcutDetails&) const = default;
};

// One language's caption of the finish page's check box.
struct FinishText {
  std::u16string language;  // "en", "ru": the language's two-letter tag
  std::u16string text;

  bool operator==(const FinishText&) const = default;
};

// The program the last page offers to start: a file of the package, started with the
// user's ordinary rights once the installation is complete.
struct FinishRun {
  std::uint32_t file = 0;         // a file number
  std::u16string arguments;       // the publisher's, passed as given
  std::uint8_t checked = 0;       // the check box's first state: 0 or 1
  std::vector<FinishText> texts;  // at least one; no language twice

  bool operator==(const FinishRun&) const = default;
};

// The caption for the window's language (langIndex 0 Russian, 1 English): that
// language's text, else the English one, else the first.
const std::u16string& FinishCaption(const FinishRun& finish, std::uint8_t langIndex);
// The same for the window's language by its code ("de"): its text, else the English one,
// else the first.
const std::u16string& FinishCaption(const FinishRun& finish, std::u16string_view language);

}  // namespace instkit::package
