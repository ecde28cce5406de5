/*
 * Reads the instkit version out of an executable's version resource and holds it against the
 * builder's. CheckStubVersion turns a mismatch into a Failure that stops its caller, while
 * PrintVersions turns each problem into a line of output and status 1, so trouble with one stub
 * does not hide the other.
 */
#include "builder/stub_version.h"

#include "base/text.h"
#include "builder/manifest/utf8_path.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/version_resource.h"

namespace instkit::builder {

std::optional<std::string> StubVersion(std::span<const std::uint8_t> image) {
  const ResourceList resources = ReadResources(image);
  // Windows programs keep their version resource under id 1.
  const Resource* version = FindResource(resources, MakeId(kRtVersion), MakeId(1));
  if (version == nullptr) return std::nullopt;
  const VersionInfo info = ReadVersionInfo(version->data);
  const std::u16string* text = info.Find(kStubVersionString);
  if (text == nullptr) return std::nullopt;
  return Utf16ToUtf8(*text);
}

void CheckStubVersion(std::span<const std::uint8_t> image, const std::filesystem::path& path,
                      std::string_view builderVersion) {
  std::optional<std::string> version;
  try {
    version = StubVersion(image);
  } catch (const PeError& e) {
    // Rethrown as Failure so that the message names the stub's path.
    throw Failure("stub " + PathToUtf8(path) + ": " + e.what());
  }
  // The texts must match exactly: "1.0" and "1.0.0" count as different versions.
  if (version && *version != builderVersion) {
    throw Failure("stub " + PathToUtf8(path) + " is of instkit " + *version + ", this instkit is " +
                  std::string(builderVersion) +
                  ": a builder takes only stubs of its own version (install the matching stubs, or name them "
                  "with --stub and --uninstaller)");
  }
}

int PrintVersions(std::ostream& out, const StubFolders& folders, std::string_view builderVersion) {
  out << "instkit " << builderVersion << "\n";
  int status = 0;
  for (const char* name : {"setup.exe", "uninstall.exe"}) {
    const std::optional<std::filesystem::path> found = FindStub(folders, name);
    if (!found) {
      out << name << " not found: none in " << FolderList(folders) << "\n";
      status = 1;
      continue;
    }
    const std::string path = PathToUtf8(*found);
    // The try covers reading and parsing of one stub, so the loop goes on to the next after either
    // fails.
    try {
      const std::optional<std::string> version = StubVersion(ReadFileBytes(*found));
      if (!version) {
        out << name << " (no instkit version) " << path << "\n";
        // Stricter than CheckStubVersion, which lets a stub without a version pass.
        status = 1;
      } else if (*version != builderVersion) {
        out << name << " " << *version << " " << path << ": another version than this instkit's, refused by build\n";
        status = 1;
      } else {
        out << name << " " << *version << " " << path << "\n";
      }
    } catch (const std::exception& e) {
      out << name << " " << path << ": cannot be read: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace instkit::builder
