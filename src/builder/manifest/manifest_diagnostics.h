#pragma once
// What the builder says about a manifest: errors, which stop the build, and warnings,
// which do not (unless --werror makes them errors). Each reads the way compilers write
// them, so that editors can jump to it:
//
//   demo.toml:12:8: error: unknown folder "bin"
//   demo.toml:1:1: warning: no "log_folder": the setup keeps no uninstall log, ...
//
// LINE and COLUMN count from 1; a mistake of the manifest as a whole (a package that
// would grow too large) has no position and reads "demo.toml: error: ...".

#include <cstddef>
#include <string>
#include <vector>

#include "base/failure.h"

namespace instkit::builder {

enum class Severity { kError, kWarning };

struct Diagnostic {
  Severity severity = Severity::kError;
  unsigned line = 0, column = 0;  // 0: no position
  std::string message;
};

// "FILE:LINE:COLUMN: error: message", or "FILE: warning: message" without a position.
std::string FormatDiagnostic(const std::string& file, const Diagnostic& d);

// Sorts by line and column; diagnostics at one place keep their order.
void SortDiagnostics(std::vector<Diagnostic>& diagnostics);

// The most errors one report shows; a manifest gone wrong in one way (a tree of bad
// names, a renamed folder id) would otherwise bury the first, most useful lines.
inline constexpr std::size_t kMaxReportedErrors = 25;

// A manifest with at least one error. what() is the report: every diagnostic, errors
// and warnings together, sorted by line, one per line; after kMaxReportedErrors errors
// one more line says how many were left out.
class ManifestError : public Failure {
 public:
  // One error; line 0 for no position.
  ManifestError(const std::string& file, unsigned line, unsigned column, const std::string& message);
  // diagnostics holds at least one error.
  ManifestError(const std::string& file, std::vector<Diagnostic> diagnostics);

  // Every diagnostic, sorted, none left out.
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  // The position of the first error.
  unsigned line() const { return line_; }
  unsigned column() const { return column_; }

 private:
  std::vector<Diagnostic> diagnostics_;
  unsigned line_ = 0, column_ = 0;
};

}  // namespace instkit::builder
