// The setup's options resource: what the builder writes, the setup reads; what it cannot
// read gives the safe defaults.

#include "package/setup_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace instkit::package {
namespace {

TEST(SetupOptions, WhatIsWrittenIsReadBack) {
  for (const bool protect : {true, false}) {
    const SetupOptions options{protect};
    EXPECT_EQ(DecodeSetupOptions(EncodeSetupOptions(options)), options);
  }
}

TEST(SetupOptions, BytesItCannotReadProtect) {
  const std::vector<std::vector<std::uint8_t>> unreadable = {
      {},      // no resource
      {1},     // too short
      {2, 1},  // another layout
      {0, 1},  // no layout
  };
  for (const auto& bytes : unreadable) {
    EXPECT_TRUE(DecodeSetupOptions(bytes).protectInstallFolder) << bytes.size();
  }
  // Bits of later choices leave this one as its own bit says.
  EXPECT_TRUE(DecodeSetupOptions(std::vector<std::uint8_t>{1, 0xFE}).protectInstallFolder);
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{1, 0xFF, 0}).protectInstallFolder);
}

}  // namespace
}  // namespace instkit::package
