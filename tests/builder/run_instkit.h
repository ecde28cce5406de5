#pragma once
// Runs the instkit command line in-process and keeps what it printed.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "builder/commands.h"

namespace instkit::builder {

struct RunResult {
  int status;
  std::string out, err;
};

// stubDir: where the command looks for the stub and the uninstaller (empty: nowhere).
inline RunResult Instkit(const std::vector<std::string>& args, const std::filesystem::path& stubDir = {}) {
  std::ostringstream out, err;
  const int status = RunInstkit(args, out, err, stubDir.empty() ? StubFolders{} : StubFolders{stubDir});
  return {status, out.str(), err.str()};
}

}  // namespace instkit::builder
