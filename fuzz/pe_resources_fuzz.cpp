// Fuzzes the resource writer with arbitrary bytes as the stub: reading its resources and
// writing them back with a package added is a refusal (PeError) or an image whose
// resources read back as written, from which the package is found again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "builder/pe/pe_layout.h"
#include "builder/pe/pe_resources.h"
#include "builder/setup_writer.h"

using namespace instkit::builder;

namespace {

// A broken property: names it and ends the run, so that the fuzzer keeps the input.
void Require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  ResourceList resources;
  try {
    resources = ReadResources(image);
  } catch (const PeError&) {
    return 0;
  }
  const std::vector<std::uint8_t> package = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  SetResource(resources, MakeId(kRtRcData), MakeName(u"InstallData"), 0, package);
  SortResources(resources);
  std::vector<std::uint8_t> written;
  try {
    written = WriteResources(image, resources);
  } catch (const PeError&) {
    return 0;
  }
  ResourceList again = ReadResources(written);  // a PeError here is a fault: abort by escaping
  SortResources(again);
  Require(again == resources, "again == resources");
  const auto found = FindInstallData(written);
  Require(found.has_value() && *found == package, "found.has_value() && *found == package");
  // Without its signature (there is none now) the image stays as it is.
  Require(DropSignature(written) == written, "DropSignature(written) == written");
  return 0;
}
