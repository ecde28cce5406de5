#include "builder/file_order.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

namespace instkit::builder {
namespace {

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

// The extension of a name, lower case, with its dot; empty when it has none.
std::u16string Extension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return {};
  return Lower(name.substr(dot));
}

// Each folder index's path from the fixed folders, lower case, for ordering alone.
std::vector<std::u16string> FolderPaths(const package::PackageBody& body) {
  constexpr std::size_t kFixed = 3;  // package.h: the fixed folders 0..2
  std::vector<std::u16string> paths(kFixed + body.folders.size());
  for (std::size_t i = 0; i < kFixed; ++i) paths[i] = std::u16string(1, static_cast<char16_t>(u'0' + i));
  // Parents come before their folders, so one pass in order sees each parent done.
  for (std::size_t k = 0; k < body.folders.size(); ++k) {
    const package::PackageFolder& f = body.folders[k];
    const std::u16string parent = f.parent < kFixed + k ? paths[f.parent] : std::u16string();
    paths[kFixed + k] = parent + u'\\' + Lower(f.name);
  }
  return paths;
}

}  // namespace

void OrderFilesForCompression(BuildPlan& plan) {
  std::vector<package::PackageFile>& files = plan.body.files;
  const std::vector<std::u16string> folders = FolderPaths(plan.body);
  struct Key {
    std::u16string extension, name;
    const std::u16string* folder;
  };
  std::vector<Key> keys;
  keys.reserve(files.size());
  for (const package::PackageFile& f : files) {
    keys.push_back(Key{Extension(f.name), Lower(f.name), f.folder < folders.size() ? &folders[f.folder] : nullptr});
  }
  static const std::u16string kNone;
  std::vector<std::size_t> order(files.size());  // new position -> old file number
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    return std::tie(x.extension, x.name, x.folder ? *x.folder : kNone) <
           std::tie(y.extension, y.name, y.folder ? *y.folder : kNone);
  });

  std::vector<std::size_t> position(files.size());  // old file number -> new position
  for (std::size_t j = 0; j < order.size(); ++j) position[order[j]] = j;
  const auto permuted = [&](auto& list) {
    std::remove_reference_t<decltype(list)> out;
    out.reserve(list.size());
    for (const std::size_t old : order) out.push_back(std::move(list[old]));
    list = std::move(out);
  };
  permuted(files);
  // One source per file (empty for a file the builder made).
  if (plan.sources.size() == order.size()) permuted(plan.sources);
  std::map<std::size_t, std::vector<std::uint8_t>> generated;
  for (auto& [number, bytes] : plan.generated) generated.emplace(position.at(number), std::move(bytes));
  plan.generated = std::move(generated);
  for (package::PackageShortcut& s : plan.body.shortcuts) {
    for (package::ShortcutVariant& v : s.variant) {
      if (v.targetIsFile != 0 && v.target < position.size()) v.target = static_cast<std::uint16_t>(position[v.target]);
    }
  }
}

}  // namespace instkit::builder
