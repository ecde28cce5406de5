// Where setup.exe and uninstall.exe take their DLLs from, read from the built programs
// (their imports, load configuration and application manifest), and HardenProcess's
// effect on a DLL beside the program. Windows only (under Wine); the programs' own runs
// from a folder of planted DLLs are dll_search_wine_test.sh.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_layout.h"
#include "builder/pe/pe_resources.h"
#include "program/win32/harden_process.h"

#if !defined(INSTKIT_SETUP_EXE) || !defined(INSTKIT_UNINSTALL_EXE) || !defined(INSTKIT_PROBE_DLL)
#error "INSTKIT_SETUP_EXE, INSTKIT_UNINSTALL_EXE and INSTKIT_PROBE_DLL name the files under test"
#endif

namespace instkit::builder {
namespace {

constexpr std::uint32_t kDirImport = 1;
constexpr std::uint32_t kDirLoadConfig = 10;
constexpr std::uint32_t kDirDelayImport = 13;
constexpr std::uint32_t kImportDescriptorSize = 20;
constexpr std::uint32_t kImportDescriptorName = 12;
constexpr std::uint32_t kLoadConfigDependentLoadFlags = 0x4E;
constexpr std::uint32_t kLoadConfigSecurityCookie = 0x58;
constexpr std::uint32_t kLoadConfigGuardFlags = 0x90;

// Windows' KnownDLLs (the registry's list, with ntdll and kernelbase): mapped from
// System32 whatever lies beside the program, and never redirected by a manifest.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll", "combase.dll",  "comdlg32.dll",   "gdi32.dll",    "gdiplus.dll",
    "imagehlp.dll", "imm32.dll",   "kernel32.dll", "kernelbase.dll", "msctf.dll",    "msvcrt.dll",
    "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",      "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll",   "sechost.dll", "setupapi.dll", "shcore.dll",     "shell32.dll",  "shlwapi.dll",
    "user32.dll",   "wldap32.dll", "ws2_32.dll"};

// The programs may import KnownDLLs and comctl32, whose version 6 the manifest takes from
// the side-by-side store.
bool AllowedImport(const std::string& dll) { return kKnownDlls.contains(dll) || dll == "comctl32.dll"; }

// The names the manifests redirect to their System32 copies.
const std::vector<std::string> kRedirected = {"version.dll", "uxtheme.dll",   "dwmapi.dll",
                                              "propsys.dll", "cryptbase.dll", "msimg32.dll"};

struct Program {
  const char* name;
  const wchar_t* path;
};
const Program kPrograms[] = {{"setup.exe", INSTKIT_SETUP_EXE}, {"uninstall.exe", INSTKIT_UNINSTALL_EXE}};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct Directory {
  std::uint32_t rva = 0, size = 0;
};
Directory DirectoryOf(std::span<const std::uint8_t> image, const PeLayout& pe, std::uint32_t index) {
  const std::uint32_t at = pe.optionalOffset + pe::DirectoryAt(index);
  return {GetU32(image, at + pe::kDirectoryAddress), GetU32(image, at + pe::kDirectorySize)};
}

// The file offset of [rva, rva + size); fails the test when the file does not hold it.
std::uint64_t OffsetOf(const PeLayout& pe, std::uint32_t rva, std::uint64_t size) {
  MappedRva mapped;
  if (!MapRva(pe, rva, mapped) || mapped.available < size) {
    ADD_FAILURE() << "RVA " << rva << " (" << size << " bytes) is not in the file";
    return 0;
  }
  return mapped.fileOffset;
}

std::set<std::string> ImportedDlls(std::span<const std::uint8_t> image, const PeLayout& pe) {
  std::set<std::string> names;
  const Directory imports = DirectoryOf(image, pe, kDirImport);
  for (std::uint32_t at = imports.rva;; at += kImportDescriptorSize) {
    const std::uint64_t descriptor = OffsetOf(pe, at, kImportDescriptorSize);
    if (descriptor == 0) break;
    const std::uint32_t nameRva = GetU32(image, descriptor + kImportDescriptorName);
    if (nameRva == 0) break;  // the all-zero descriptor that ends the table
    MappedRva name;
    if (!MapRva(pe, nameRva, name)) {
      ADD_FAILURE() << "an import's name lies outside the file";
      break;
    }
    std::string text;
    for (std::uint64_t i = 0; i < name.available && image[name.fileOffset + i] != 0; ++i)
      text += static_cast<char>(image[name.fileOffset + i]);
    names.insert(Lower(text));
  }
  return names;
}

// The imports name KnownDLLs and comctl32 only, and nothing is delay-loaded (a delay load
// looks the DLL up by name when first called, after the entry point).
TEST(DllSearchTest, ImportsOnlyKnownDllsAndComctl32) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::vector<std::uint8_t> image = ReadFile(program.path);
    const PeLayout pe = ParsePe(image);
    const std::set<std::string> imports = ImportedDlls(image, pe);
    EXPECT_TRUE(imports.contains("kernel32.dll")) << "the import table was not read";
    for (const std::string& dll : imports) EXPECT_TRUE(AllowedImport(dll)) << dll;
    EXPECT_EQ(DirectoryOf(image, pe, kDirDelayImport).rva, 0u);
  }
}

// The load configuration directory is in the header, as big as its own Size field says,
// and asks for imports from System32 only; no cookie and no CFG table that the loader
// would act on. The header's checksum still holds after the step that wrote the entry.
TEST(DllSearchTest, LoadConfigurationAsksForSystem32) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::vector<std::uint8_t> image = ReadFile(program.path);
    const PeLayout pe = ParsePe(image);
    const Directory config = DirectoryOf(image, pe, kDirLoadConfig);
    ASSERT_NE(config.rva, 0u) << "no load configuration directory";
    ASSERT_GE(config.size, kLoadConfigDependentLoadFlags + 2u);
    const std::uint64_t at = OffsetOf(pe, config.rva, config.size);
    ASSERT_NE(at, 0u);
    EXPECT_EQ(GetU32(image, at), config.size);
    EXPECT_EQ(GetU16(image, at + kLoadConfigDependentLoadFlags), LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_EQ(GetU64(image, at + kLoadConfigSecurityCookie), 0u);
    EXPECT_EQ(GetU32(image, at + kLoadConfigGuardFlags), 0u);
    EXPECT_EQ(pe.checksum, PeChecksum(image));
  }
}

// Each redirected name goes to its own System32 copy, no KnownDLL is redirected (Windows
// maps those itself), and the builder still finds the execution level it edits.
TEST(DllSearchTest, ManifestRedirectsToSystem32) {
  const std::regex fileElement(R"re(<file\s+name="([^"]+)"\s+loadFrom="([^"]+)"\s*/>)re");
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::vector<std::uint8_t> image = ReadFile(program.path);
    const ResourceList resources = ReadResources(image);
    const Resource* manifest = nullptr;
    for (const Resource& r : resources)
      if (r.type == MakeId(kRtManifest) && r.name == MakeId(kProcessManifestId)) manifest = &r;
    ASSERT_NE(manifest, nullptr);
    const std::string xml(manifest->data.begin(), manifest->data.end());

    std::set<std::string> redirected;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), fileElement); it != std::sregex_iterator();
         ++it) {
      const std::string name = Lower((*it)[1]);
      EXPECT_EQ((*it)[2], "%SystemRoot%\\system32\\" + name) << name;
      EXPECT_FALSE(kKnownDlls.contains(name)) << name << " is a KnownDLL";
      redirected.insert(name);
    }
    for (const std::string& name : kRedirected) EXPECT_TRUE(redirected.contains(name)) << name;
    EXPECT_EQ(RequestedExecutionLevel(image), "asInvoker");
  }
}

// After HardenProcess a DLL that lies beside the program is no longer found by name,
// while a System32 DLL still is. Before it, the same name loads: the probe is live.
TEST(DllSearchTest, HardenProcessStopsLoadsFromTheProgramFolder) {
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::wstring name = L"instkit-dll-probe-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  const std::filesystem::path planted = std::filesystem::path(self).parent_path() / name;
  ASSERT_TRUE(CopyFileW(INSTKIT_PROBE_DLL, planted.c_str(), FALSE));

  HMODULE before = LoadLibraryW(name.c_str());
  EXPECT_NE(before, nullptr);
  if (before) FreeLibrary(before);

  HardenProcess();
  SetLastError(0);
  HMODULE after = LoadLibraryW(name.c_str());
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  if (after) FreeLibrary(after);
  HMODULE system = LoadLibraryW(L"msimg32.dll");
  EXPECT_NE(system, nullptr);
  if (system) FreeLibrary(system);

  DeleteFileW(planted.c_str());
}

}  // namespace
}  // namespace instkit::builder
