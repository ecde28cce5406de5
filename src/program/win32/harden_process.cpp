#include "program/win32/harden_process.h"

#include <windows.h>

#include "platform/win32/system_function.h"

namespace instkit {
namespace {

// Looked up at run time: the programs start on Windows 7, where SetDefaultDllDirectories
// came only with an update and SetProcessMitigationPolicy not at all.
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

// The numbers Windows gives them, whichever headers compile this.
static_assert(ProcessRedirectionTrustPolicy == 16);
static_assert(sizeof(PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY) == sizeof(DWORD));

}  // namespace

void HardenProcess() noexcept {
  using platform::win32::SystemFunction;
  if (const auto setDefault =
          SystemFunction<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  // Systems without the policy refuse it (ERROR_INVALID_PARAMETER); nothing to do then.
  if (const auto setPolicy =
          SystemFunction<SetProcessMitigationPolicyFn>(L"kernel32.dll", "SetProcessMitigationPolicy")) {
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
    policy.EnforceRedirectionTrust = 1;
    (void)setPolicy(ProcessRedirectionTrustPolicy, &policy, sizeof(policy));
  }
}

}  // namespace instkit
