#pragma once
// Paths as the builder sees them: UTF-8 in manifests, on the command line and in
// messages, the same on Linux and on Windows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The whole file. Throws Failure "cannot read PATH" when it cannot be opened.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace instkit::builder
