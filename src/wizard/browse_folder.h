#pragma once
// The shell's folder-browse dialog as the installation page uses it. Windows only.

#include <windows.h>

#include <string>

namespace instkit::wizard {

// Opens SHBrowseForFolderW owned by `owner` with the text `title` inside it, no root,
// flags 0x8041 (file-system folders only, new dialog style with its new-folder button,
// shared folders shown). `initial` is selected when it names an existing folder. While
// the dialog is open every enabled window of the thread is disabled and critical-error
// boxes are suppressed; both are restored afterwards. The dialog opens centred on the
// monitor nearest `owner`.
// Returns true with `chosen` set to the folder's file-system path when the user
// confirms; false (chosen untouched) when the user cancels or the choice has no path.
bool BrowseForFolder(HWND owner, const std::wstring& title, const std::wstring& initial,
                     std::wstring& chosen);

}  // namespace instkit::wizard
