/*
 * Builds a setup program in two steps: CompressPackage turns a build plan into the package's
 * bytes, and MakeSetup places them among a stub's resources and writes a new image. The Find
 * functions read those resources back, using the same name helpers as the writing side. File
 * contents are streamed in blocks through callbacks, which throw when a source file no longer has
 * the size recorded for it.
 */
#include "builder/setup_writer.h"

#include <fstream>

#include "builder/pe/pe_resources.h"
#include "builder/publish_info.h"
#include "builder/shared_files.h"
#include "package/package_writer.h"
#include "package/parallel_deflate.h"
#include "package/zlib_stream.h"

namespace instkit::builder {
namespace {

const ResourceName& InstallDataName() {
  static const ResourceName name = MakeName(u"INSTALLDATA");
  return name;
}

const ResourceName& SetupOptionsName() {
  static const ResourceName name = MakeName(package::kSetupOptionsResource);
  return name;
}

const ResourceName& PublishInfoName() {
  static const ResourceName name = MakeName(kPublishInfoResource);
  return name;
}

// The result owns its bytes, since found points into a local list that is gone on return.
std::optional<std::vector<std::uint8_t>> FindRcData(std::span<const std::uint8_t> image,
                                                    const ResourceName& name) {
  const ResourceList resources = ReadResources(image);
  const Resource* found = FindResource(resources, MakeId(kRtRcData), name);
  if (found == nullptr) return std::nullopt;
  return found->data;
}

// The setup's [publish] texts, or none: a stub that is itself a built setup keeps no
// texts of another product.
void SetPublishInfo(ResourceList& resources, const PublishInfo* publish) {
  if (publish != nullptr) {
    SetResource(resources, MakeId(kRtRcData), PublishInfoName(), 0, EncodePublishInfo(*publish));
    return;
  }
  std::erase_if(resources, [](const Resource& r) { return r.type == MakeId(kRtRcData) && r.name == PublishInfoName(); });
}

}  // namespace

std::vector<std::uint8_t> CompressPackage(const BuildPlan& plan, int level, std::uint32_t chunkSize) {
  if (level < 0 || level > 9) throw Failure("the compression level is 0 to 9");
  // Codec, chunk size and scope matter to format 2 alone; any other format value takes the deflate
  // path below, which uses only the level.
  if (plan.format == 2) {
    package::Format2Options options;
    options.codec = plan.codec;
    options.level = level;
    options.chunkSize = chunkSize;
    options.scope = plan.scope;
    // One buffer serves all files through the reference capture, so the callback must not run for
    // two files at once.
    std::vector<std::uint8_t> buffer(1 << 16);
    return package::WritePackage2(
        plan.header, plan.body, SharedFiles(plan),
        [&](std::size_t fileNumber, const package::PackageFile& file, OutputStream& out) {
          PlanFileReader in(plan, fileNumber);
          std::int64_t left = file.size;
          for (std::size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;) {
            left -= static_cast<std::int64_t>(n);
            // Stops before the excess is written: with a size of 10 and 12 bytes read, left is -2.
            // A file that shrank ends with left above 0, so the test after the loop catches both
            // cases.
            if (left < 0) break;
            out.Write(buffer.data(), n);
          }
          if (left != 0) throw Failure(in.Name() + " changed size while the package was built");
        },
        options);
  }
  MemoryWriter compressed;
  // Compressed on every core; the bytes are the same whatever the number of cores.
  package::ParallelDeflateStream deflate(compressed, level);
  std::vector<std::uint8_t> buffer(1 << 16);
  package::WritePackage(
      plan.header, plan.body,
      [&](std::size_t fileNumber, const package::PackageFile& file, OutputStream& out) {
        // Generated contents are already in memory and are written whole, without a lookup in
        // plan.sources.
        if (const auto made = plan.generated.find(fileNumber); made != plan.generated.end()) {
          out.Write(made->second.data(), made->second.size());
          return;
        }
        const auto& source = plan.sources.at(fileNumber);
        std::ifstream in(source, std::ios::binary);
        if (!in) throw Failure("cannot read " + PathToUtf8(source));
        std::int64_t left = file.size;
        while (left > 0) {
          // The last read is cut to what remains: 70000 bytes are read as 65536 and then 4464.
          const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(left, std::ssize(buffer)));
          in.read(reinterpret_cast<char*>(buffer.data()), want);
          if (in.gcount() != want)
            throw Failure(PathToUtf8(source) + " changed size while the package was built");
          out.Write(buffer.data(), static_cast<std::size_t>(want));
          left -= want;
        }
        // The loop stops at the recorded size, so a file that grew shows up only by a byte still
        // waiting here. For an empty file this is the sole size check.
        if (in.peek() != std::ifstream::traits_type::eof()) {
          throw Failure(PathToUtf8(source) + " changed size while the package was built");
        }
      },
      deflate);
  // Must come before Take: the compressor may still hold output that reaches the memory writer
  // only when it finishes.
  deflate.Finish();
  return compressed.Take();
}

// An empty icon leaves the stub's icon alone, and a null product skips the stamping, the options
// and the [publish] texts.
std::vector<std::uint8_t> MakeSetup(std::span<const std::uint8_t> stub,
                                    std::span<const std::uint8_t> compressed,
                                    std::span<const std::uint8_t> icon, const SetupProduct* product) {
  ResourceList resources = ReadResources(stub);
  SetResource(resources, MakeId(kRtRcData), InstallDataName(), 0, {compressed.begin(), compressed.end()});
  if (!icon.empty()) SetIconGroup(resources, MakeName(u"MAINICON"), icon);
  if (product != nullptr) {
    StampProduct(resources, product->product, product->level, ProgramRole::kSetup);
    SetResource(resources, MakeId(kRtRcData), SetupOptionsName(), 0, EncodeSetupOptions(product->options));
    // Called even when publish is null, because that is the case that removes texts the stub
    // brought along.
    SetPublishInfo(resources, product->publish);
  }
  return WriteResources(stub, std::move(resources));
}

std::optional<std::vector<std::uint8_t>> FindInstallData(std::span<const std::uint8_t> image) {
  return FindRcData(image, InstallDataName());
}

std::optional<std::vector<std::uint8_t>> FindSetupOptions(std::span<const std::uint8_t> image) {
  return FindRcData(image, SetupOptionsName());
}

// A missing resource and one whose bytes do not decode both give nullopt, so a caller cannot tell
// them apart.
std::optional<PublishInfo> FindPublishInfo(std::span<const std::uint8_t> image) {
  const std::optional<std::vector<std::uint8_t>> bytes = FindRcData(image, PublishInfoName());
  if (!bytes) return std::nullopt;
  return DecodePublishInfo(*bytes);
}

// Looks only at the two letters that open a DOS or Windows executable, so true does not promise
// that the resources can be read. The size test comes first to keep shorter input from being
// indexed.
bool LooksLikeExecutable(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

}  // namespace instkit::builder
