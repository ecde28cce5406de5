#pragma once
// Test packages for the engine tests, built with the package writer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/install.h"
#include "package/format2_writer.h"
#include "package/package.h"

namespace instkit::engine::testing {

// A package as the tests describe it: header, body, and each file's contents. A file
// with contents gets their size; one without keeps the size the body gives (0 or
// negative: an empty Data block).
struct PackageSpec {
  package::PackageHeader header;
  package::PackageBody body;
  std::vector<std::vector<std::uint8_t>> contents;  // by file number
};

struct BuiltPackage {
  std::vector<std::uint8_t> inflated;
  std::vector<std::uint8_t> compressed;
  std::uint64_t bodyOffset = 0;
};

BuiltPackage Build(PackageSpec spec);
// The same package with its inflated bytes cut to `size` and compressed again.
BuiltPackage Truncated(const BuiltPackage& built, std::size_t size);
// The same package with `extra` bytes appended after its end and compressed again.
BuiltPackage WithTail(const BuiltPackage& built, const std::vector<std::uint8_t>& extra);

// The same package in format 2: files with equal contents share one stored copy.
std::vector<std::uint8_t> BuildFormat2(PackageSpec spec, const package::Format2Options& options = {});

// A shortcut placed in `folder`, with its Russian and English variants.
inline package::PackageShortcut Shortcut(package::ShortcutVariant russian, package::ShortcutVariant english,
                                         std::uint16_t folder) {
  return {{std::move(russian), std::move(english)}, folder, {}};
}

// Every kind of item, with several-level folder and key names, values of each written
// kind, shortcuts in a fixed folder and in the installation folder, and the log in the
// installation folder: 20 items. Its keys lie under HKEY_CURRENT_USER "Software".
PackageSpec EveryKindOfItem();
inline constexpr int kEveryKindItems = 3 + 4 + 3 + 8 + 2;

// Deterministic contents of the given size.
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed);

// Records what the engine shows and answers the cancel question.
class Recorder final : public InstallObserver {
 public:
  // 0: never cancel; K: the flag is set once the K-th item has ended.
  explicit Recorder(int cancelAfter = 0) : cancelAfter_(cancelAfter) {}

  void SetStep(const std::u16string& text) override { steps.push_back(text); }
  void SetProgress(std::uint32_t position) override { progress.push_back(position); }
  void ProcessMessages() override { ++pumps; }
  bool CancelRequested() override {
    ++items;
    return cancelAfter_ > 0 && items >= cancelAfter_;
  }
  void InstallFailed(const std::string& what) override { failures.push_back(what); }
  void RollbackFailed(const std::string& what) override { rollbackFailures.push_back(what); }

  std::vector<std::u16string> steps;
  std::vector<std::uint32_t> progress;
  int pumps = 0;
  int items = 0;
  std::vector<std::string> failures;
  std::vector<std::string> rollbackFailures;

 private:
  int cancelAfter_;
};

inline const StepTexts kEnglishSteps{u"Creating folders...", u"Copying files...",
                                     u"Creating registry keys...", u"Writing registry data...",
                                     u"Creating shortcuts..."};

// Input for a run of built with the given language, installing into folder; it reads
// built's compressed bytes, so built must outlive the run.
InstallInput MakeInput(const BuiltPackage& built, const std::u16string& folder, std::uint8_t langIndex = 1);
// The same for a format 2 package (Format2Source with `threads` decoding threads, 0 for
// one per core); package must outlive the run.
InstallInput MakeInput2(const std::vector<std::uint8_t>& package, const std::u16string& folder,
                        unsigned threads = 0, std::uint8_t langIndex = 1);

}  // namespace instkit::engine::testing
