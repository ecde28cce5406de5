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

TEST(SetupOptions, DowngradeIsAllowedOnlyByItsOwnBitAndOldBytesRefuseIt) {
  for (const bool protect : {true, false}) {
    const SetupOptions options{protect, true};
    EXPECT_EQ(DecodeSetupOptions(EncodeSetupOptions(options)), options);
  }
  // Format 1's bytes as the setups before the choice wrote them stay as they were, and
  // read as refusing.
  EXPECT_EQ(EncodeSetupOptions({true, false}), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(EncodeSetupOptions({false, false}), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(EncodeSetupOptions({true, true}), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{1, 1}).allowDowngrade);
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{}).allowDowngrade);
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{2, 2}).allowDowngrade);  // another layout
}

TEST(SetupOptions, TheLanguageBoxIsItsOwnBitAndOffByDefault) {
  EXPECT_EQ(EncodeSetupOptions({true, false, true}), (std::vector<std::uint8_t>{1, 4}));
  EXPECT_EQ(DecodeSetupOptions(EncodeSetupOptions({false, true, true})), (SetupOptions{false, true, true}));
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{1, 3}).offerLanguageBox);
  EXPECT_FALSE(DecodeSetupOptions(std::vector<std::uint8_t>{}).offerLanguageBox);
}

}  // namespace
}  // namespace instkit::package
