#pragma once
// SHA-256 (FIPS 180-4), for the digest of a setup in instkit's JSON reports. The
// builder needs nothing more of cryptography, so a small implementation of its own
// saves a library dependency in both the native and the Windows build.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace instkit::builder {

class Sha256 {
 public:
  Sha256();
  // Adds bytes; any number of calls, any sizes.
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything added. The object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace instkit::builder
