// Feeds arbitrary bytes to the uninstall log reader, to the undo and to the
// uninstaller's removal over an in-memory machine. Properties: nothing throws or
// crashes; the undo, handed what the bytes hold without the reader's check, refuses
// exactly the logs the reader refuses as damaged and then changes nothing on the
// machine; otherwise it reports every entry once; the uninstaller refuses a damaged log
// too; every registry handle opened is closed again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/failure.h"
#include "engine/undo.h"
#include "platform/memory/memory_platform.h"
#include "records/uninstall_log.h"
#include "uninstaller/logic/uninstall_run.h"

using instkit::platform::kHkeyCurrentUser;

namespace {

// A broken property: names it and ends the run, so that the fuzzer keeps the input.
void Require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

void Seed(instkit::platform::MemoryPlatform& os) {
  os.SeedStandardMachine();
  os.AddFolder(u"C:\\App\\Data\\");
  os.AddFile(u"C:\\App\\a");
  os.AddFile(u"C:\\App\\Data\\b");
  os.AddFile(u"C:\\App\\Uninstall.udf");
  os.AddFile(u"C:\\Other\\keep.txt");
  os.AddKey(kHkeyCurrentUser, u"A\\B");
  os.AddTextValue(kHkeyCurrentUser, u"A", u"v", u"x");
}

// The seeded machine as Snapshot() writes it; the same for every run.
const std::string& SeededSnapshot() {
  static const std::string snapshot = [] {
    instkit::platform::MemoryPlatform os;
    Seed(os);
    return os.Snapshot();
  }();
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> log(data, size);
  bool damaged = false;
  try {
    instkit::ReadUninstallLog(log);
  } catch (const instkit::DamagedData&) {
    damaged = true;
  }

  {
    instkit::platform::MemoryPlatform os;
    Seed(os);
    const instkit::UninstallLog unchecked = instkit::ReadUninstallLogUnchecked(log);
    const instkit::engine::UndoReport report = instkit::engine::UndoInstall(os, unchecked, u"C:\\App\\a");
    Require(os.OpenKeyCount() == 0, "os.OpenKeyCount() == 0");
    Require(report.refused.empty() != damaged, "report.refused.empty() != damaged");
    if (damaged) {
      Require(!report.Finished() && report.items.empty() && os.Snapshot() == SeededSnapshot(),
              "!report.Finished() && report.items.empty() && os.Snapshot() == SeededSnapshot()");
    } else {
      const std::size_t entries = unchecked.folders.size() + unchecked.files.size() + unchecked.keys.size() +
                                  unchecked.values.size() + unchecked.shortcuts.size();
      Require(report.items.size() == entries && report.Finished() == unchecked.complete,
              "report.items.size() == entries && report.Finished() == unchecked.complete");
    }
  }

  // The uninstaller's check sees only the log: a refusal cannot have touched a machine.
  const auto checked = instkit::uninstaller::ReadCheckedLog(log, u"C:\\App\\");
  if (!checked) return 0;
  Require(!damaged, "!damaged");
  instkit::platform::MemoryPlatform os;
  Seed(os);
  instkit::uninstaller::RemoveInstallation(os, *checked, u"C:\\App\\Uninstall.udf", nullptr);
  Require(os.OpenKeyCount() == 0, "os.OpenKeyCount() == 0");
  return 0;
}
