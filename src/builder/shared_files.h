#pragma once
// Which files of a build plan hold equal bytes, so that format 2 stores them once
// (package/format2_writer.h), and reading a plan's file from its source.

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <vector>

#include "builder/manifest/manifest.h"

namespace instkit::builder {

// Reads file fileNumber of the plan in order: the bytes the builder made, or its source
// on disk. Throws Failure when the source cannot be opened.
class PlanFileReader {
 public:
  PlanFileReader(const BuildPlan& plan, std::size_t fileNumber);
  // Fills up to n bytes; fewer only at the file's end.
  std::size_t Read(std::uint8_t* dst, std::size_t n);
  // The file's name for messages.
  const std::string& Name() const { return name_; }

 private:
  std::span<const std::uint8_t> made_;
  bool fromDisk_ = false;
  std::ifstream file_;
  std::string name_;
};

// A file's digest: SHA-256 of its bytes by default. Tests pass another to make files
// look alike, since two files of one SHA-256 cannot be made.
using FileDigest = std::function<std::array<std::uint8_t, 32>(const BuildPlan&, std::size_t fileNumber)>;
std::array<std::uint8_t, 32> Sha256Of(const BuildPlan& plan, std::size_t fileNumber);

// For each file of the plan its object (format2.h): kNoObject for an empty file; files
// of one size and one digest whose bytes compare equal share one; objects are numbered
// in the order of their first file. A file whose bytes differ from every candidate's
// gets an object of its own, whatever its digest. Throws Failure when a source cannot
// be read.
std::vector<std::uint32_t> SharedFiles(const BuildPlan& plan, const FileDigest& digest = Sha256Of);

}  // namespace instkit::builder
