// The load configuration directory of each shipped program (Windows x64 only).
//
// The loader reads it before any of our code runs. Its one non-zero field besides Size is
// DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32: the imports the loader resolves for
// this image are looked for in System32 only, never in the folder the program was started
// from (see harden_process.h for the whole defence).
//
// mingw-w64's IMAGE_LOAD_CONFIG_DIRECTORY64 stops at SEHandlerCount and still calls the
// field Reserved1, so the structure is laid out here in its full current form. Everything
// else stays zero: no security cookie (the compiler does not use one here) and no Control
// Flow Guard (the code is not built for it). GNU ld points the image's load configuration
// data directory at the symbol _load_config_used and takes the directory's size from its
// first field; the programs link with --require-defined=_load_config_used, so a link that
// lost it fails.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace instkit {

struct LoadConfigDirectory64 {
  std::uint32_t Size = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint16_t MajorVersion = 0;
  std::uint16_t MinorVersion = 0;
  std::uint32_t GlobalFlagsClear = 0;
  std::uint32_t GlobalFlagsSet = 0;
  std::uint32_t CriticalSectionDefaultTimeout = 0;
  std::uint64_t DeCommitFreeBlockThreshold = 0;
  std::uint64_t DeCommitTotalFreeThreshold = 0;
  std::uint64_t LockPrefixTable = 0;
  std::uint64_t MaximumAllocationSize = 0;
  std::uint64_t VirtualMemoryThreshold = 0;
  std::uint64_t ProcessAffinityMask = 0;
  std::uint32_t ProcessHeapFlags = 0;
  std::uint16_t CSDVersion = 0;
  std::uint16_t DependentLoadFlags = 0;
  std::uint64_t EditList = 0;
  std::uint64_t SecurityCookie = 0;
  std::uint64_t SEHandlerTable = 0;
  std::uint64_t SEHandlerCount = 0;
  std::uint64_t GuardCFCheckFunctionPointer = 0;
  std::uint64_t GuardCFDispatchFunctionPointer = 0;
  std::uint64_t GuardCFFunctionTable = 0;
  std::uint64_t GuardCFFunctionCount = 0;
  std::uint32_t GuardFlags = 0;
  std::uint16_t CodeIntegrityFlags = 0;
  std::uint16_t CodeIntegrityCatalog = 0;
  std::uint32_t CodeIntegrityCatalogOffset = 0;
  std::uint32_t CodeIntegrityReserved = 0;
  std::uint64_t GuardAddressTakenIatEntryTable = 0;
  std::uint64_t GuardAddressTakenIatEntryCount = 0;
  std::uint64_t GuardLongJumpTargetTable = 0;
  std::uint64_t GuardLongJumpTargetCount = 0;
  std::uint64_t DynamicValueRelocTable = 0;
  std::uint64_t CHPEMetadataPointer = 0;
  std::uint64_t GuardRFFailureRoutine = 0;
  std::uint64_t GuardRFFailureRoutineFunctionPointer = 0;
  std::uint32_t DynamicValueRelocTableOffset = 0;
  std::uint16_t DynamicValueRelocTableSection = 0;
  std::uint16_t Reserved2 = 0;
  std::uint64_t GuardRFVerifyStackPointerFunctionPointer = 0;
  std::uint32_t HotPatchTableOffset = 0;
  std::uint32_t Reserved3 = 0;
  std::uint64_t EnclaveConfigurationPointer = 0;
  std::uint64_t VolatileMetadataPointer = 0;
  std::uint64_t GuardEHContinuationTable = 0;
  std::uint64_t GuardEHContinuationCount = 0;
  std::uint64_t GuardXFGCheckFunctionPointer = 0;
  std::uint64_t GuardXFGDispatchFunctionPointer = 0;
  std::uint64_t GuardXFGTableDispatchFunctionPointer = 0;
  std::uint64_t CastGuardOsDeterminedFailureMode = 0;
  std::uint64_t GuardMemcpyFunctionPointer = 0;
};

// The offsets Windows reads them at; the size is the one current linkers write.
static_assert(offsetof(LoadConfigDirectory64, DependentLoadFlags) == 0x4E);
static_assert(offsetof(LoadConfigDirectory64, SecurityCookie) == 0x58);
static_assert(offsetof(LoadConfigDirectory64, GuardFlags) == 0x90);
static_assert(offsetof(LoadConfigDirectory64, GuardEHContinuationCount) == 0x110);
static_assert(sizeof(LoadConfigDirectory64) == 0x140);

}  // namespace instkit

// The name is the loader's contract with the linker, reserved identifier and all.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" __attribute__((used)) const instkit::LoadConfigDirectory64 _load_config_used = {
    .Size = sizeof(instkit::LoadConfigDirectory64),
    .DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
