/*
 * Hides the difference between the two package formats from the code that sets up a run: each
 * entry point asks FormatOf which format the resource has and then takes that format's path.
 * Reading the header, checking the package and filling InstallInput are separate steps, and the
 * body offset found while reading a format 1 package is handed on to SetSetupPackage. The scope
 * functions settle for whom a run installs, and from that the proposed folder and the form of the
 * log.
 */
#include "program/setup_package.h"

#include <algorithm>

#include <exception>
#include <memory>

#include "base/failure.h"
#include "engine/format2_source.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/zlib_stream.h"
#include "base/text.h"
#include "engine/shell_folders.h"
#include "records/places.h"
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
  // Taken after the icon check, which shares the cursor, so the offset includes whatever that
  // check has read.
  bodyOffset = cursor.Position();
  return header;
}

package::PackageScope ReadSetupScope(std::span<const std::uint8_t> resource) {
  if (package::FormatOf(resource) != package::PackageFormat::Two) return {};
  return package::ReadPackage2Scope(package::ReadPackage2Head(resource), resource);
}

engine::InstallScope ScopeToRun(const package::PackageScope& scope, std::optional<engine::InstallScope> chosen) {
  switch (scope.kind) {
    case package::ScopeKind::Machine:
      return engine::InstallScope::Machine;
    case package::ScopeKind::User:
      return engine::InstallScope::User;
    case package::ScopeKind::Either:
      break;
  }
  // Reached only for a package that offers both scopes; for a package of one scope the switch has
  // already returned and a choice is ignored.
  if (chosen) return *chosen;
  return scope.defaultScope == package::ScopeSide::User ? engine::InstallScope::User : engine::InstallScope::Machine;
}

void SetSetupScope(engine::InstallInput& input, const package::PackageScope& scope, const package::PackageBody& body,
                   std::optional<engine::InstallScope> chosen) {
  input.scope = ScopeToRun(scope, chosen);
  input.userKeysFollowScope = scope.kind == package::ScopeKind::Either;
  const bool places =
      std::any_of(body.folders.begin(), body.folders.end(), [](const package::PackageFolder& f) { return f.place != 0; });
  // The form is only raised to Sectioned here and not set back to plain, so SetLogLanguage may run
  // before or after this without either undoing the other.
  if (input.scope == engine::InstallScope::User || places) input.logForm = LogForm::Sectioned;
}

std::u16string DefaultFolderForScope(const std::u16string& folder, const package::PackageScope& scope,
                                     engine::InstallScope run) {
  if (scope.kind != package::ScopeKind::Either) return folder;
  const bool user = run == engine::InstallScope::User;
  const std::u16string from = user ? u"{program_files}" : u"{user_programs}";
  const std::u16string to = user ? u"{user_programs}" : u"{program_files}";
  // The closing brace is part of the prefix, so a longer place name does not match by accident. A
  // folder shorter than the prefix simply compares unequal.
  if (folder.compare(0, from.size(), from) != 0) return folder;
  return to + folder.substr(from.size());
}

std::u16string ExpandDefaultFolder(platform::Platform& os, const std::u16string& folder) {
  if (folder.empty() || folder.front() != u'{') return folder;
  const std::size_t close = folder.find(u'}');
  if (close == std::u16string::npos) return folder;
  // The id is the text between the braces: in "{user_programs}\Acme" close is 14, so 13 characters
  // from index 1 give user_programs.
  const std::optional<Place> place = PlaceById(Utf16ToUtf8(folder.substr(1, close - 1)));
  if (!place) return folder;
  std::u16string path = engine::PlacePath(os, *place);
  if (path.empty()) return folder;
  // The leading separators of the rest are dropped because path is joined to it directly and
  // brings its own trailing backslash.
  std::u16string rest = folder.substr(close + 1);
  while (!rest.empty() && (rest.front() == u'\\' || rest.front() == u'/')) rest.erase(0, 1);
  if (rest.empty() && path.size() > 3) path.pop_back();  // "C:\Users\U\AppData\Local\Programs", no backslash
  return path + rest;
}

package::PackageCheck CheckSetupPackage(std::span<const std::uint8_t> resource, InputStream& format1) {
  if (package::FormatOf(resource) == package::PackageFormat::One) {
    package::InflateStream inflated(format1);
    return package::ValidatePackage(inflated);
  }
  package::Package2Check checked = package::ValidatePackage2(resource);
  package::PackageCheck check;
  // The fault is moved first: when there is one, the result carries it alone, with header and body
  // left at their defaults.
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
  // Only fills the parameter; the format 2 path of the other overload works on resource and does
  // not read this stream.
  MemoryReader unused(resource);
  return CheckSetupPackage(resource, unused);
}

void SetSetupPackage(engine::InstallInput& input, std::span<const std::uint8_t> resource,
                     std::uint64_t bodyOffset) {
  // Each format fills its own fields: source for format 2, compressedPackage and bodyOffset for
  // format 1.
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
  // Catalogs are copied in the header's order, so the encoded section does not depend on which
  // language is used.
  for (const package::PackageLanguage& language : header.languages) languages.catalogs.push_back(language.catalog);
  input.languageSection = EncodeLogLanguages(languages);
  input.logForm = LogForm::Sectioned;
  input.language = used;
}

}  // namespace instkit
