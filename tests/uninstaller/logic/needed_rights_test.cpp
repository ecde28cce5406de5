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

}  // namespace
}  // namespace instkit::uninstaller
