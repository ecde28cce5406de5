// On Windows (Wine in the build): a setup.exe written by the builder, started as a
// program, finds its "InstallData" with FindResourceW/LoadResource and inflates it to
// the very package the builder wrote; Windows accepts its checksum and its icon.

// windows.h first: imagehlp.h needs its types.
#include <windows.h>
//
#include <gtest/gtest.h>
#include <imagehlp.h>

#include "builder/manifest/manifest.h"
#include "builder/setup_writer.h"
#include "package/zlib_stream.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;

class SetupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPlan plan = LoadManifest(fs::path(INSTKIT_DEMO_DIR) / "demo.toml", ManifestOptions{false, INSTKIT_STUB});
    // The test stub inflates one zlib stream: the package of format 1.
    plan.format = 1;
    plan.codec = package::Codec::Zlib;
    compressed_ = CompressPackage(plan);
    const auto setup = MakeSetup(testing_files::ReadFile(INSTKIT_STUB), compressed_, plan.header.icon);
    setup_ = dir_.path() / "demo-setup.exe";
    testing_files::WriteFile(setup_, std::string(setup.begin(), setup.end()));
  }
  testing_files::TempDir dir_{"setup_run"};
  std::vector<std::uint8_t> compressed_;
  fs::path setup_;
};

TEST_F(SetupRun, TheSetupReadsBackThePackage) {
  const fs::path out = dir_.path() / "package.bin";
  std::wstring command = L"\"" + setup_.wstring() + L"\" \"" + out.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(setup_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(status, 0u) << "2 no argument, 3 no resource, 4 inflate failed, 5 write failed";
  EXPECT_EQ(testing_files::ReadFile(out), package::InflateAll(compressed_));
}

TEST_F(SetupRun, WindowsAcceptsChecksumAndIcon) {
  DWORD inHeader = 0, computed = 0;
  ASSERT_EQ(MapFileAndCheckSumW(setup_.c_str(), &inHeader, &computed), CHECKSUM_SUCCESS);
  EXPECT_EQ(inHeader, computed);
  EXPECT_NE(inHeader, 0u);

  HMODULE module =
      LoadLibraryExW(setup_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  HRSRC group = FindResourceW(module, L"MainIcon", MAKEINTRESOURCEW(14));
  ASSERT_NE(group, nullptr);
  auto* groupBytes = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
  const int id = LookupIconIdFromDirectoryEx(groupBytes, TRUE, 32, 32, LR_DEFAULTCOLOR);
  ASSERT_NE(id, 0);
  HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
  ASSERT_NE(image, nullptr);
  HICON icon =
      CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(module, image))),
                               SizeofResource(module, image), TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(icon);
  FreeLibrary(module);
}

}  // namespace
}  // namespace instkit::builder
