#include "uninstaller/logic/needed_rights.h"

#include <gtest/gtest.h>

namespace instkit::uninstaller {
namespace {

// Key table indices: 0 HKCR, 1 HKCC, 2 HKCU, 3 HKLM, 4 HKU, the log's keys from 5 on.
TEST(NeedsAdministratorRights, WhenTheLogWroteToTheRegistryOutsideTheUsersOwn) {
  const struct {
    const char* what;
    std::vector<LogKey> keys;
    std::vector<LogEntry> values;
    bool needs;
  } cases[] = {
      {"nothing in the registry", {}, {}, false},
      {"a user's Add/Remove key and its values",
       {{u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 2, 0}, {u"Acme.Tool", 5, 1}},
       {{u"DisplayName", 6}},
       false},
      {"the machine's Add/Remove key",
       {{u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 3, 0}, {u"Acme.Tool", 5, 1}},
       {},
       true},
      // A key below a user's key, then one below HKEY_CLASSES_ROOT: the root is found
      // through every parent.
      {"a file type", {{u"Software\\Acme", 2, 1}, {u"Tool", 5, 1}, {u".acme", 0, 1}}, {}, true},
      {"a value on HKEY_USERS itself", {}, {{u"Acme", 4}}, true},
      {"a value on HKEY_CURRENT_USER itself", {}, {{u"Acme", 2}}, false},
  };
  for (const auto& c : cases) {
    UninstallLog log;
    log.keys = c.keys;
    log.values = c.values;
    EXPECT_EQ(NeedsAdministratorRights(log), c.needs) << c.what;
  }
}

// The Path, the classes and the known places by their scope: the machine's need the
// rights, the user's do not.
TEST(NeedsAdministratorRights, WhenTheLogChangedTheMachinesPathClassesOrPlaces) {
  const auto scoped = [](std::uint8_t scope) {
    std::vector<UninstallLog> logs(4);
    logs[0].pathEntries = {{scope, u"C:\\Acme\\bin"}};
    logs[1].fileTypes = {{scope, u".acme", u"Acme.Doc", 1}};
    logs[2].urlProtocols = {{scope, u"acme", u"\"C:\\Acme\\a.exe\" \"%1\""}};
    // Program Files (1) for all users, the user's local application data (4) for one.
    logs[3].scope = LogScope{scope, 0, {{3, static_cast<std::uint8_t>(scope == 0 ? 1 : 4), false}}};
    return logs;
  };
  for (const std::uint8_t scope : {0, 1}) {
    const std::vector<UninstallLog> logs = scoped(scope);
    for (std::size_t k = 0; k < logs.size(); ++k)
      EXPECT_EQ(NeedsAdministratorRights(logs[k]), scope == 0) << "scope " << int{scope} << ", case " << k;
  }
}

}  // namespace
}  // namespace instkit::uninstaller
