#pragma once
// The program's own package and the pieces of it that need Win32 to be shown.
// Windows only.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "engine/install_scope.h"
#include "package/package.h"
#include "package/package_scope.h"
#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "program/log_sink.h"

namespace instkit::wizard {

// The bytes of the RCDATA resource "InstallData" of module (platform::win32::FindRcData).
// They stay mapped while the module is loaded.
// Throws instkit::Failure when the resource is missing or cannot be loaded.
std::span<const std::uint8_t> FindInstallData(HMODULE module);

// Whether this run gives an installation folder it creates outside Program Files the
// protection Program Files has (engine::InstallInput::protectInstallFolder): when the
// installation is machine-wide, which the setup tells by its token being elevated (it
// runs with administrator rights), and module's "SETUPOPTIONS" resource
// (package/setup_options.h) leaves it on; a setup without the resource protects. A
// token that cannot be read counts as elevated: a folder protected without need stops
// a user's installation loudly, one left open to every user fails silently.
bool ProtectsInstallFolder(HMODULE module);

// Whether module's "SETUPOPTIONS" resource lets this setup replace a newer installed
// version of its product ([uninstall] downgrade = "allow"); a setup without the resource
// refuses.
bool AllowsDowngrade(HMODULE module);

// An installation for the current user run by the LocalSystem account (a management
// tool's) lands in SYSTEM's own profile, which no person uses: the log says so, with the
// folder (SystemProfileLine in logic/scope_choice.h, for the token's account). Nothing for
// a machine-wide run, another account or no log.
void NoteSystemProfile(platform::Platform& os, engine::InstallScope scope, LogSink* log);
// Whether the manifest asks for the language box before the wizard (language_dialog).
bool OffersLanguageBox(HMODULE module);

// An icon of size x size pixels made from the best-fitting image of an ICO file
// (CreateIconFromResourceEx); empty for an icon file without images. Throws
// instkit::DamagedData when the bytes are no icon or the chosen image cannot be made
// into one.
platform::win32::UniqueIcon CreatePackageIcon(std::span<const std::uint8_t> ico, int size);

// The bytes free to this user on a drive part (DrivePart of a folder); 0 for an empty
// drive part or a drive whose free space cannot be read.
std::uint64_t FreeBytesOfDrive(const std::u16string& drive);

// Bytes in the system's ANSI code page as UTF-16 (MultiByteToWideChar with CP_ACP).
std::u16string DecodeAnsi(std::span<const std::uint8_t> bytes);

// The folder page 1 proposes, and /S installs to, when /DIR names none: the previous
// installation's folder when the package registers its product and this machine holds
// a usable InstallLocation for it (previous_folder.h), else the package's default
// folder. A folder found so is written to log, when there is one ("previous
// installation ..."). The default folder is the one for the run's scope
// (DefaultFolderForScope in program/setup_package.h).
std::u16string ProposedFolder(const package::PackageHeader& header, const package::PackageBody& body,
                              const package::PackageScope& scope, engine::InstallScope run, LogSink* log);

}  // namespace instkit::wizard
