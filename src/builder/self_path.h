#pragma once
// Where the running program lives, to find the stub next to it.

#include <filesystem>

namespace instkit::builder {

// The folder of the running executable; empty when the system cannot tell.
std::filesystem::path SelfDirectory();

}  // namespace instkit::builder
