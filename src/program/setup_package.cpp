#include "program/setup_package.h"

#include <exception>
#include <memory>

#include "base/failure.h"
#include "engine/format2_source.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/zlib_stream.h"
#include "records/log_language.h"

namespace instkit {

package::PackageHeader ReadSetupHeader(std::span<const std::uint8_t> resource, std::uint64_t& bodyOffset) {
  if (package::FormatOf(resource) == package::PackageFormat::Two) {
    const package::Package2Head head = package::ReadPackage2Head(resource);
    bodyOffset = 0;
    return package::ReadPackage2Header(head, resource);
  }
  package::InflateStream inflated(resource);
  package::PackageCursor cursor(inflated);
  package::PackageHeader header = package::ReadPackageHeader(cursor);
  if (auto fault = package::CheckIcon(header, cursor)) throw DamagedData(fault->message);
  bodyOffset = cursor.Position();
  return header;
}

package::PackageCheck CheckSetupPackage(std::span<const std::uint8_t> resource, InputStream& format1) {
  if (package::FormatOf(resource) == package::PackageFormat::One) {
    package::InflateStream inflated(format1);
    return package::ValidatePackage(inflated);
  }
  package::Package2Check checked = package::ValidatePackage2(resource);
  package::PackageCheck check;
  check.fault = std::move(checked.fault);
  if (check.fault) return check;
  check.header = std::move(checked.package.header);
  check.body = std::move(checked.package.tables.body);
  check.bodyOffset = 0;
  check.packageSize = engine::Format2ProgressRange(check.body);
  return check;
}

package::PackageCheck CheckSetupPackage(std::span<const std::uint8_t> resource) {
  if (package::FormatOf(resource) == package::PackageFormat::One) return package::ValidateCompressedPackage(resource);
  MemoryReader unused(resource);
  return CheckSetupPackage(resource, unused);
}

void SetSetupPackage(engine::InstallInput& input, std::span<const std::uint8_t> resource,
                     std::uint64_t bodyOffset) {
  if (package::FormatOf(resource) == package::PackageFormat::Two) {
    input.source = std::make_unique<engine::Format2Source>(resource);
    return;
  }
  input.compressedPackage = std::make_unique<MemoryReader>(resource);
  input.bodyOffset = bodyOffset;
}

void SetLogLanguage(engine::InstallInput& input, const package::PackageHeader& header, const std::string& used) {
  if (header.languages.empty()) return;
  LogLanguages languages;
  languages.used = used;
  for (const package::PackageLanguage& language : header.languages) languages.catalogs.push_back(language.catalog);
  input.languageSection = EncodeLogLanguages(languages);
  input.logForm = LogForm::Sectioned;
}

}  // namespace instkit
