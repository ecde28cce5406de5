#pragma once
// Every text the setup and the uninstaller show, by key, and the catalog that holds one
// language's texts. The key table is the one list of texts: a catalog file
// (languages/<code>.toml) has a text for every key and no other, and each text names the
// same placeholders as the English one ({title}, {version}...), which Fill replaces.
//
// Portable: the builder checks and packs catalogs, the setup and the uninstaller read them
// and show their texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::lang {

// In the order of the key table (Keys()). Numbers are not stored anywhere: catalogs are
// written and packed by key name, so keys may be added or reordered.
enum class TextKey : std::uint16_t {
  // The wizard's window: captions, buttons, labels.
  WindowCaption,
  BackButton,
  NextButton,
  ExitButton,
  CancelButton,
  InstallButton,
  FinishButton,
  BrowseButton,
  OkButton,
  LicenseAccept,
  LicenseDecline,
  UserGroup,
  NameLabel,
  OrganizationLabel,
  InstallGroup,
  FolderLabel,
  SizeLabel,
  FreeLabel,
  SizeValue,
  ReadyText,
  ReadyInstallText,
  ReviewFolderLabel,
  InstallingLabel,
  FinishText,
  RestartText,
  // The wizard's boxes.
  NameRequired,
  NameRequiredCaption,
  NoSpace,
  NoSpaceCaption,
  InstallFailed,
  ErrorCaption,
  InstallCanceled,
  CanceledCaption,
  SelectFolder,
  ExitConfirm,
  ExitCaption,
  DataCorrupted,
  CancelConfirm,
  CancelCaption,
  // The installation's steps.
  StepChecking,
  StepFolders,
  StepFiles,
  StepKeys,
  StepValues,
  StepShortcuts,
  // An installed copy of the product.
  NewerInstalled,
  UpgradeUpdate,
  UpgradeDowngrade,
  UpgradeRepair,
  // Programs that hold files the setup replaces or the uninstaller removes.
  FilesInUseCaption,
  FilesInUseSetup,
  FilesInUseUninstall,
  FilesInUseProcess,
  FilesInUseMore,
  // An unusable command line.
  UsageCaption,
  Usage,
  // The box that picks the setup's language.
  LanguageCaption,
  LanguagePrompt,
  // The uninstaller.
  UninstallCaption,
  UninstallQuestion,
  UninstallRemoved,
  UninstallPartly,
  UninstallRestart,
  UninstallNoLog,
  UninstallRemoving,
  // An installed copy in the other scope: the wizard's box.
  InstalledForAllUsers,
  InstalledForUser,
  // The scope window: whom the product is installed for.
  ScopeQuestion,
  ScopeForMe,
  ScopeForAll,
};

inline constexpr std::size_t kTextKeyCount = 70;

// Who shows a text: the uninstall log carries only the uninstaller's texts.
enum ShownBy : std::uint8_t { kBySetup = 1, kByUninstaller = 2 };

// One row of the key table.
struct KeyInfo {
  TextKey key;
  std::string_view name;                         // the key in a catalog file: "next_button"
  std::array<std::string_view, 3> placeholders;  // names without braces; empty ones unused
  std::uint8_t shownBy;                          // ShownBy bits
};

// The key table, in the order of TextKey.
std::span<const KeyInfo> Keys();
const KeyInfo& InfoOf(TextKey key);
// Where the text of key appears: "the Back button".
std::string_view AboutKey(TextKey key);
// The key with this name; nullopt for an unknown one.
std::optional<TextKey> KeyNamed(std::string_view name);

// One language's texts.
struct Catalog {
  std::string code;           // lower case: "en", "pt-br", "zh-tw"
  std::u16string nativeName;  // the language's name in itself: "Deutsch", "日本語"
  bool rightToLeft = false;   // Arabic, Hebrew: the window is mirrored
  // The Windows language id (LANGID) the setup matches against the user's UI language;
  // 0 for none (the language is then chosen only by /LANG= or the language box).
  std::uint16_t languageId = 0;
  std::array<std::u16string, kTextKeyCount> texts;

  const std::u16string& operator[](TextKey key) const { return texts[static_cast<std::size_t>(key)]; }
  std::u16string& operator[](TextKey key) { return texts[static_cast<std::size_t>(key)]; }

  bool operator==(const Catalog&) const = default;
};

// Whether code is a language code as catalogs, manifests and packages write it: 2 to 8
// of a-z, then optionally "-" and 1 to 8 of a-z or 0-9 ("de", "pt-br", "zh-tw").
bool IsLanguageCode(std::string_view code);

// What is wrong with a catalog, or nullopt for a whole one: a code that is none, an empty
// native name, an empty text (blanks only), or a text whose placeholders are not exactly
// those of its key (the English text's). The package reader's check; the builder reports
// the same faults with their places in the catalog file.
std::optional<std::string> CatalogFault(const Catalog& catalog);

// A placeholder's value: Fill(pattern, {{"title", title}, {"version", v}}).
struct Arg {
  std::string_view name;
  std::u16string_view value;
};

// pattern with every "{name}" of a given Arg replaced by its value. A brace that does not
// open a given name's placeholder stays as it is; a value is never searched again.
std::u16string Fill(std::u16string_view pattern, std::initializer_list<Arg> args);
// Fill over the catalog's text of key.
std::u16string TextOf(const Catalog& catalog, TextKey key, std::initializer_list<Arg> args = {});

// The placeholder names pattern uses, in order of first use: every "{" followed by one or
// more of a-z and "_" and then "}". The catalog check compares these with the key table.
std::vector<std::string> PlaceholdersIn(std::u16string_view pattern);

// The two languages every setup knows without a catalog in its package: the format 1
// package's languages (today's texts). Static storage.
const Catalog& BuiltinEnglish();
const Catalog& BuiltinRussian();

}  // namespace instkit::lang
