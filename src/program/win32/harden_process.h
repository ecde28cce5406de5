#pragma once
// Where the shipped programs may take their DLLs from (Windows only).
//
// A setup is often started from a Downloads folder that holds whatever else was
// downloaded, among it DLLs named like system ones (version.dll, uxtheme.dll,
// dwmapi.dll...). Windows looks for a DLL in the program's own folder first, so a
// system DLL asking for one of them by name would run the planted copy inside the
// setup, with the setup's rights (an administrator's, once elevated). Three defences
// work together, each covering a stretch of the process's life:
//   - before any of our code runs: the application manifest (`<file loadFrom>` for the
//     system DLLs loaded then that are not KnownDLLs) and the load configuration's
//     DependentLoadFlags (load_config.cpp), which the loader reads itself;
//   - from the first statement of the entry point on: HardenProcess below;
//   - our own loads: LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32 or a full path.
//
// The programs' implicit imports are KnownDLLs (always taken from System32) and
// comctl32 (version 6 comes from the side-by-side store through the manifest).
//
// The manifests' list (setup.manifest, uninstall.manifest; tests/program checks it):
// the DLLs that are not KnownDLLs and that system DLLs load before wWinMain (version.dll
// and uxtheme.dll in Wine's +loaddll trace of both programs started beside copies of
// candidates), and those the window loads later by name (dwmapi, propsys, cryptbase, and
// msimg32, which uxtheme delay-loads to paint). The default DLL directories cover the
// later ones on Windows, but not on Windows 7 without KB2533623, nor under Wine, whose
// delay-loads ignore them. KnownDLLs are never redirected (Windows maps them from
// System32 itself): the list relied on is the registry's (advapi32, clbcatq, combase,
// comdlg32, gdi32, gdiplus, imagehlp, imm32, kernel32, msctf, msvcrt, normaliz, nsi,
// ole32, oleaut32, psapi, rpcrt4, sechost, setupapi, shcore, shell32, shlwapi, user32,
// wldap32, ws2_32), ntdll and kernelbase, and what they import, which Windows 10 and
// later map with them (win32u, gdi32full, msvcp_win, ucrtbase, bcryptprimitives). Wine maps only
// some of these from System32 and takes the others (kernelbase, msvcrt, sechost,
// rpcrt4, combase, shcore, shlwapi, imm32, win32u, ucrtbase) from the program's folder
// when copies lie there: a limit of Wine, not of Windows.

namespace instkit {

// Restricts the DLL search of the whole process to System32: SetDefaultDllDirectories
// (LOAD_LIBRARY_SEARCH_SYSTEM32) for every later LoadLibrary without a path, ours or a
// system DLL's, and SetDllDirectoryW(L"") to drop the current folder from the search of
// loaders that predate it. Where the system has it, it also enforces redirection trust:
// once elevated, the process does not follow junctions that a non-administrator made.
// Call it first in each entry point, before any window, COM or shell call can load a
// DLL. Each step that the system lacks (SetDefaultDllDirectories on Windows 7 without
// KB2533623; redirection trust on any system older than the Windows 10 and 11 releases
// that brought it) is skipped; it never fails the program.
void HardenProcess() noexcept;

}  // namespace instkit
