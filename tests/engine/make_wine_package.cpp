// engine-test-package.exe OUTDIR KEYNAME: writes the Wine fixture package for the
// runner's script test: OUTDIR\full.pkg (the compressed package), OUTDIR\truncated.pkg
// (the same cut inside a file's data), OUTDIR\setup.exe (a copy of this program carrying
// full.pkg as its "InstallData" resource) and OUTDIR\expected\ (the files a complete run
// installs, for comparison); OUTDIR\full2.pkg, the same package in format 2 in chunks of
// 16 KiB, and OUTDIR\damaged2.pkg, full2.pkg with a byte of its last chunk changed. Exits 0 on success, 1 with a message otherwise.

#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "wine_fixture.h"

namespace {

void SaveFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace instkit::engine::testing;
  if (argc != 3) {
    std::fputs("usage: engine-test-package.exe OUTDIR KEYNAME\n", stderr);
    return 1;
  }
  try {
    const std::filesystem::path dir(argv[1]);
    const PackageSpec spec = WineSpec(reinterpret_cast<const char16_t*>(argv[2]));
    const BuiltPackage built = Build(spec);
    SaveFile(dir / "full.pkg", built.compressed);
    SaveFile(dir / "truncated.pkg", Truncated(built, built.inflated.size() - 1000).compressed);
    instkit::package::Format2Options options;
    options.chunkSize = 16 * 1024;
    options.level = 1;
    std::vector<std::uint8_t> format2 = BuildFormat2(spec, options);
    SaveFile(dir / "full2.pkg", format2);
    format2[format2.size() - 10] ^= 0x40;
    SaveFile(dir / "damaged2.pkg", format2);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path setup = dir / "setup.exe";
    std::filesystem::copy_file(self, setup, std::filesystem::copy_options::overwrite_existing);
    // The resource goes in through the system's own resource updater, as a resource
    // compiler would store it: RT_RCDATA, upper-case name, neutral language.
    HANDLE update = BeginUpdateResourceW(setup.c_str(), FALSE);
    if (!update ||
        !UpdateResourceW(update, MAKEINTRESOURCEW(10), L"INSTALLDATA",
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                         const_cast<std::uint8_t*>(built.compressed.data()),
                         static_cast<DWORD>(built.compressed.size())) ||
        !EndUpdateResourceW(update, FALSE)) {
      throw std::runtime_error("cannot add the resource to setup.exe");
    }
    SaveFile(dir / "expected" / "readme.txt", spec.contents[0]);
    SaveFile(dir / "expected" / "Docs" / "Deep" / "tool.exe", spec.contents[1]);
    SaveFile(dir / "expected" / "Docs" / "empty.dat", {});
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine-test-package: %s\n", e.what());
    return 1;
  }
}
