#include "uninstaller/logic/needed_rights.h"

#include "records/tables.h"

namespace instkit::uninstaller {

namespace {

bool MachineRoot(std::uint16_t root) { return kRootKeys.at(root).handle != platform::kHkeyCurrentUser; }

}  // namespace

bool NeedsAdministratorRights(const UninstallLog& log) {
  for (std::size_t i = 0; i < log.keys.size(); ++i) {
    if (MachineRoot(KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), log.keys).root)) return true;
  }
  for (const LogEntry& value : log.values) {
    if (value.index < kRootKeyCount && MachineRoot(value.index)) return true;
  }
  return false;
}

}  // namespace instkit::uninstaller
