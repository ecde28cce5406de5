#pragma once
// The private folder uninstall.exe copies itself into before it starts the copy
// (uninstaller/self_copy.h, step 1), as rules over the platform seam so that they run
// without Windows. The Win32 side hands in the temporary root, the user's SID and the
// random bytes.
//
// The folder lies under the system's temporary folder, which may be shared: run as
// SYSTEM without GetTempPath2W, that is C:\Windows\Temp, where every user may create
// names. A user who could prepare the folder could put a DLL beside the elevated copy or
// replace the copy before it starts. So:
// - its name holds 128 bits from the system's random generator and nothing else (no
//   time, no process id), so nobody can know it before it exists;
// - it comes into being with a protected DACL of its own (the running user,
//   Administrators and SYSTEM, full control; nothing inherited from the parent), in the
//   call that makes it, so nobody else can add to it at any moment;
// - a name where anything already is (a folder, a file, a link) is never used: another
//   random name is tried, a few times, and then none;
// - the folder made is checked not to be a reparse point before anything goes into it.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace instkit::uninstaller {

// Random bytes per name, and names tried before giving up. A clash of 128 random bits is
// never chance: a second taken name means someone fills the folder with names, and
// waiting longer would not beat that.
inline constexpr std::size_t kPrivateFolderNameBytes = 16;
inline constexpr int kPrivateFolderAttempts = 4;

// "instkit-uninstall-" and the bytes as lowercase hex digits, two per byte in order: a
// function of the random bytes alone.
std::u16string PrivateFolderName(const std::array<std::uint8_t, kPrivateFolderNameBytes>& random);

// The SDDL descriptor of the folder: a protected DACL ("D:P", nothing inherited) giving
// full control to userSid, Administrators and SYSTEM, each ACE inherited by the files and
// folders made inside (OICI). userSid is the text form of a SID ("S-1-5-21-..."); any
// other text is refused with a Problem, since it would become part of the descriptor.
Result<std::u16string> PrivateFolderDescriptor(const std::u16string& userSid);

// Fills all of `out` with random bytes from the system's generator; false when it could
// give none (then nothing may be made from `out`).
using RandomSource = std::function<bool(std::span<std::uint8_t> out)>;

// Makes the private folder under `parent` (an existing folder; the trailing separator
// may be left out) through Platform::CreateProtectedFolder, with a name from `random`
// and PrivateFolderDescriptor(userSid). Returns its path ending with a backslash, or a
// Problem:
// - userSid is not a SID, or `random` gives no bytes: nothing is made;
// - something is at each of the kPrivateFolderAttempts names: nothing is made;
// - the system refuses to make the folder (its error code in the text): nothing is made;
// - the folder, once made, reads as something else than a plain folder (a reparse point,
//   or nothing): it is left where it is, since only someone with the folder's own rights
//   could have put it there, and nothing is written into it.
Result<std::u16string> MakePrivateFolder(platform::Platform& os, const std::u16string& parent,
                                         const std::u16string& userSid, const RandomSource& random);

}  // namespace instkit::uninstaller
