#pragma once
// The points at which a run over the in-memory machine can be made to fail: one per
// platform call that a reference run made, read back from its call log.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace instkit::engine::testing {

using platform::Call;

// The call log's lines as (kind, how many calls of that kind so far).
inline std::vector<std::pair<Call, std::uint32_t>> FaultPoints(const std::vector<std::string>& log) {
  std::map<std::string, Call> kinds;
  for (int i = 0; i < platform::kCallKinds; ++i)
    kinds[platform::CallName(static_cast<Call>(i))] = static_cast<Call>(i);
  std::map<Call, std::uint32_t> seen;
  std::vector<std::pair<Call, std::uint32_t>> calls;
  for (const std::string& line : log) {
    const Call call = kinds.at(line.substr(0, line.find('(')));
    calls.push_back({call, ++seen[call]});
  }
  return calls;
}

}  // namespace instkit::engine::testing
