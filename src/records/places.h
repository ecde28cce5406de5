#pragma once
// The known places a package may name beside its fixed folders: folders the machine
// names for the running user or for every user, resolved where the setup runs (through
// the known-folder API), never stored as paths in the package. A package lists each place
// it uses as one of its folder entries (format 2's places section); the uninstall log
// records the path it resolved to.
//
// The numbers are stored in packages and logs: a number never changes meaning.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace instkit {

enum class Place : std::uint8_t {
  ProgramFiles = 1,   // Program Files (the 64-bit programs' folder)
  UserPrograms = 2,   // the user's programs folder (%LOCALAPPDATA%\Programs)
  AppData = 3,        // the user's roaming application data
  LocalAppData = 4,   // the user's local application data
  CommonAppData = 5,  // every user's application data (ProgramData)
};
inline constexpr std::uint8_t kLastPlace = 5;

struct PlaceInfo {
  Place place;
  std::string_view id;  // the manifest's name: "program_files"
  platform::KnownFolder folder;
  bool inProfile;  // inside the running user's profile
};
inline constexpr std::array<PlaceInfo, kLastPlace> kPlaces = {{
    {Place::ProgramFiles, "program_files", platform::KnownFolder::ProgramFiles, false},
    {Place::UserPrograms, "user_programs", platform::KnownFolder::UserProgramFiles, true},
    {Place::AppData, "appdata", platform::KnownFolder::RoamingAppData, true},
    {Place::LocalAppData, "local_appdata", platform::KnownFolder::LocalAppData, true},
    {Place::CommonAppData, "common_appdata", platform::KnownFolder::ProgramData, false},
}};

// The place stored as number, or nullopt for 0 and numbers no place has.
inline std::optional<Place> PlaceOf(std::uint8_t number) {
  if (number == 0 || number > kLastPlace) return std::nullopt;
  return static_cast<Place>(number);
}
inline const PlaceInfo& InfoOf(Place place) { return kPlaces.at(static_cast<std::size_t>(place) - 1); }
// The place a manifest names by id, or nullopt.
inline std::optional<Place> PlaceById(std::string_view id) {
  for (const PlaceInfo& p : kPlaces) {
    if (p.id == id) return p.place;
  }
  return std::nullopt;
}

}  // namespace instkit
