/*
 * Formats, sorts and limits the diagnostics of a manifest and packs them into the exception that
 * stops the build. Building a ManifestError sorts the list, writes the report from it and then
 * keeps the list with the position of its first error.
 */
#include "builder/manifest/manifest_diagnostics.h"

#include <algorithm>
#include <tuple>

namespace instkit::builder {
namespace {

std::string Report(const std::string& file, std::vector<Diagnostic>& diagnostics) {
  SortDiagnostics(diagnostics);
  std::string text;
  std::size_t errors = 0, leftOut = 0;
  for (const Diagnostic& d : diagnostics) {
    // Once 25 errors are written, later warnings are dropped uncounted and later errors only
    // counted: 27 errors give 25 lines and "2 more errors not shown".
    if (errors == kMaxReportedErrors) {
      leftOut += d.severity == Severity::kError ? 1 : 0;
      continue;
    }
    if (d.severity == Severity::kError) ++errors;
    if (!text.empty()) text += '\n';
    text += FormatDiagnostic(file, d);
  }
  if (leftOut > 0) {
    text += '\n' + file + ": error: " + std::to_string(leftOut) + " more error" + (leftOut == 1 ? "" : "s") +
            " not shown";
  }
  return text;
}

const Diagnostic* FirstError(const std::vector<Diagnostic>& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == Severity::kError) return &d;
  }
  return nullptr;
}

}  // namespace

std::string FormatDiagnostic(const std::string& file, const Diagnostic& d) {
  std::string text = file;
  if (d.line != 0) text += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
  text += d.severity == Severity::kError ? ": error: " : ": warning: ";
  return text + d.message;
}

void SortDiagnostics(std::vector<Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    // Diagnostics without a position hold 0, so they come first.
    return std::tie(a.line, a.column) < std::tie(b.line, b.column);
  });
}

ManifestError::ManifestError(const std::string& file, unsigned line, unsigned column,
                             const std::string& message)
    : ManifestError(file, std::vector<Diagnostic>{{Severity::kError, line, column, message}}) {}

// The base is initialised before the member, so Report sorts the list before it is moved into
// diagnostics_. The first error found below is therefore the earliest in the manifest.
ManifestError::ManifestError(const std::string& file, std::vector<Diagnostic> diagnostics)
    : Failure(Report(file, diagnostics)), diagnostics_(std::move(diagnostics)) {
  if (const Diagnostic* first = FirstError(diagnostics_)) {
    line_ = first->line;
    column_ = first->column;
  }
}

}  // namespace instkit::builder
