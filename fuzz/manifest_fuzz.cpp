// Fuzzes the manifest reader: TOML text to a build plan, against a small product folder
// (the demo's files, copied once to a temporary folder). Properties:
// - the reader ends with a plan or with ManifestError, nothing else escapes;
// - every error it reports has a line and a column inside the text;
// - a plan's package, written out, passes the setup's start-up check: the builder never
//   makes a setup that refuses to start.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "builder/manifest/manifest.h"
#include "builder/manifest/manifest_diagnostics.h"
#include "package/package_validator.h"
#include "package/package_writer.h"
#include "records/byte_stream.h"

namespace fs = std::filesystem;
using namespace instkit;

namespace {

// A broken property: names it and ends the run, so that the fuzzer keeps the input.
void Require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// The demo's folder, copied so that nothing the fuzzer does reaches the source tree.
const fs::path& ProductFolder() {
  static const fs::path folder = [] {
    const fs::path to = fs::temp_directory_path() / ("instkit-manifest-fuzz-" + std::to_string(getpid()));
    fs::remove_all(to);
    fs::copy(INSTKIT_DEMO_DIR, to, fs::copy_options::recursive);
    return to;
  }();
  return folder;
}

unsigned LineCount(std::string_view text) {
  unsigned lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  builder::BuildPlan plan;
  try {
    plan = builder::ParseManifest(text, ProductFolder(), "fuzz.toml");
  } catch (const builder::ManifestError& e) {
    for (const builder::Diagnostic& d : e.diagnostics()) {
      if (d.severity != builder::Severity::kError) continue;
      Require(d.line >= 1 && d.line <= LineCount(text) && d.column >= 1,
              "d.line >= 1 && d.line <= LineCount(text) && d.column >= 1");
    }
    return 0;
  }
  MemoryWriter out;
  package::WritePackage(
      plan.header, plan.body,
      [](std::size_t, const package::PackageFile& file, OutputStream& o) {
        for (std::uint64_t i = 0; i < package::DataBytes(file); ++i) WriteU8(o, 0);
      },
      out);
  MemoryReader in(out.Bytes());
  Require(!package::ValidatePackage(in).fault, "!package::ValidatePackage(in).fault");
  return 0;
}
