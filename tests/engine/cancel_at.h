#pragma once
// An observer that cancels a run over the in-memory machine after its K-th item.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/install.h"
#include "platform/memory/memory_platform.h"

namespace instkit::engine::testing {

// Sets the cancel flag after the K-th item (0: never) and notes how many platform calls
// the run had made by then, so a fault can be placed before the rollback begins.
class CancelAt final : public InstallObserver {
 public:
  CancelAt(platform::MemoryPlatform& os, int k) : os_(os), k_(k) {}
  void SetStep(const std::u16string&) override {}
  void SetProgress(std::uint32_t) override {}
  void ProcessMessages() override {}
  bool CancelRequested() override {
    ++items;
    if (k_ == 0 || items < k_) return false;
    callsAtCancel = os_.CallLog().size();
    return true;
  }
  void RollbackFailed(const std::string& what) override { rollbackFailures.push_back(what); }

  int items = 0;
  std::size_t callsAtCancel = 0;
  std::vector<std::string> rollbackFailures;

 private:
  platform::MemoryPlatform& os_;
  int k_;
};

}  // namespace instkit::engine::testing
