/*
 * Groups the files of a build plan by content and numbers each group. SharedFiles narrows the
 * field by size and digest, then settles equality by reading both files again, so a digest alone
 * does not merge two files. PlanFileReader hides whether the bytes come from memory or from disk;
 * the digest and the comparison both read through it in pieces, so no source on disk is held
 * whole.
 */
#include "builder/shared_files.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "base/failure.h"
#include "builder/sha256.h"
#include "package/format2.h"

namespace instkit::builder {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;

// True when files a and b (of one size) hold the same bytes.
bool SameBytes(const BuildPlan& plan, std::size_t a, std::size_t b) {
  PlanFileReader left(plan, a);
  PlanFileReader right(plan, b);
  std::vector<std::uint8_t> x(kPiece), y(kPiece);
  for (;;) {
    const std::size_t n = left.Read(x.data(), x.size());
    const std::size_t m = right.Read(y.data(), y.size());
    // Read comes back short only at a file's end, so differing counts mean one file ended first.
    // With both at their end n and m are 0, memcmp compares nothing, and the next line reports
    // equality.
    if (n != m || std::memcmp(x.data(), y.data(), n) != 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace

PlanFileReader::PlanFileReader(const BuildPlan& plan, std::size_t fileNumber) {
  if (const auto made = plan.generated.find(fileNumber); made != plan.generated.end()) {
    // A view, not a copy: the generated bytes must outlive the reader.
    made_ = made->second;
    name_ = "file #" + std::to_string(fileNumber);
    return;
  }
  const std::filesystem::path& source = plan.sources.at(fileNumber);
  name_ = PathToUtf8(source);
  file_.open(source, std::ios::binary);
  if (!file_) throw Failure("cannot read " + name_);
  fromDisk_ = true;
}

std::size_t PlanFileReader::Read(std::uint8_t* dst, std::size_t n) {
  if (!fromDisk_) {
    const std::size_t take = std::min(n, made_.size());
    std::copy_n(made_.begin(), take, dst);
    // Dropping the front of the view moves the read position; once it is empty, take is 0, which
    // callers read as the end.
    made_ = made_.subspan(take);
    return take;
  }
  file_.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
  // Only bad() is an error. The last short read also sets the eof and fail bits, and gcount then
  // gives the bytes that did arrive, 0 on further calls.
  if (file_.bad()) throw Failure("cannot read " + name_);
  return static_cast<std::size_t>(file_.gcount());
}

std::array<std::uint8_t, 32> Sha256Of(const BuildPlan& plan, std::size_t fileNumber) {
  PlanFileReader in(plan, fileNumber);
  Sha256 hash;
  std::vector<std::uint8_t> piece(kPiece);
  for (std::size_t n; (n = in.Read(piece.data(), piece.size())) > 0;) hash.Update(std::span(piece).first(n));
  return hash.Finish();
}

std::vector<std::uint32_t> SharedFiles(const BuildPlan& plan, const FileDigest& digest) {
  const std::vector<package::PackageFile>& files = plan.body.files;
  std::vector<std::uint32_t> objects(files.size(), package::kNoObject);
  // The first file of each object, by size and digest.
  std::map<std::pair<std::int64_t, std::array<std::uint8_t, 32>>, std::vector<std::size_t>> firsts;
  std::uint32_t next = 0;
  for (std::size_t j = 0; j < files.size(); ++j) {
    if (files[j].size <= 0) continue;
    // A new key starts with an empty list. The list grows past one entry only when files of one
    // size and digest turn out to differ.
    std::vector<std::size_t>& candidates = firsts[{files[j].size, digest(plan, j)}];
    const auto same = std::find_if(candidates.begin(), candidates.end(),
                                   [&](std::size_t first) { return SameBytes(plan, first, j); });
    if (same != candidates.end()) {
      objects[j] = objects[*same];
    } else {
      // Numbers have no gaps, as next moves only for new content: with files A, empty, A, B the
      // objects are 0, kNoObject, 0, 1.
      objects[j] = next++;
      candidates.push_back(j);
    }
  }
  return objects;
}

}  // namespace instkit::builder
