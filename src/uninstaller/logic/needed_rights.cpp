/*
 * Looks through a log for anything kept machine-wide and answers true at the first find: keys,
 * then values set directly on a root, then Path entries, file types and URL protocols, then known
 * places.
 */
#include "uninstaller/logic/needed_rights.h"

#include <algorithm>

#include "records/places.h"
#include "records/tables.h"

namespace instkit::uninstaller {

namespace {

bool MachineRoot(std::uint16_t root) { return kRootKeys.at(root).handle != platform::kHkeyCurrentUser; }

}  // namespace

bool NeedsAdministratorRights(const UninstallLog& log) {
  for (std::size_t i = 0; i < log.keys.size(); ++i) {
    // Listed keys follow the root keys in the table, so entry 0 has index kRootKeyCount.
    if (MachineRoot(KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), log.keys).root)) return true;
  }
  for (const LogEntry& value : log.values) {
    // Values on listed keys need no test here: the loop above covered those keys' roots.
    if (value.index < kRootKeyCount && MachineRoot(value.index)) return true;
  }
  // The machine's Path and classes (scope 0), and its known places: Program Files and
  // every user's application data.
  const auto machine = [](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.scope == 0; });
  };
  if (machine(log.pathEntries) || machine(log.fileTypes) || machine(log.urlProtocols)) return true;
  if (log.scope) {
    for (const LogPlace& p : log.scope->places) {
      const std::optional<Place> place = PlaceOf(p.place);
      if (place && !InfoOf(*place).inProfile) return true;
    }
  }
  return false;
}

}  // namespace instkit::uninstaller
