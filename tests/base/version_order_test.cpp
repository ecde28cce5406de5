// The order of product versions: each row is checked both ways round.

#include "base/version_order.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace instkit {
namespace {

struct Row {
  const char16_t* version;
  const char16_t* other;
  VersionOrder order;    // version against other
  VersionOrder reverse;  // other against version
};

constexpr VersionOrder kOlder = VersionOrder::Older;
constexpr VersionOrder kSame = VersionOrder::Same;
constexpr VersionOrder kNewer = VersionOrder::Newer;

const Row kRows[] = {
    {u"1.0", u"1.0", kSame, kSame},
    {u"1.10", u"1.9", kNewer, kOlder},  // numbers, not text
    {u"2", u"10", kOlder, kNewer},
    {u"1.2", u"1.2.0.0", kSame, kSame},  // a missing part is 0
    {u"1.2", u"1.2.1", kOlder, kNewer},
    {u"01.002", u"1.2", kSame, kSame},                                             // leading zeros
    {u"99999999999999999999999.1", u"99999999999999999999998.9", kNewer, kOlder},  // beyond 64 bits
    {u"2.0-beta", u"2.0", kOlder, kNewer},  // a pre-release comes before its release
    {u"2.0-beta", u"1.9", kNewer, kOlder},  // but after the earlier numbers
    {u"2.0-beta", u"2.0-rc", kOlder, kNewer},
    {u"2.0.0-rc", u"2.0-rc", kSame, kSame},
    {u"2.0 (build 7)", u"2.0", kSame, kSame},  // text after the numbers is ignored
    {u"1.", u"1", kSame, kSame},
    {u"nightly", u"1.0", kNewer, kNewer},  // without numbers: never older, either way
    {u"nightly", u"nightly", kSame, kSame},
    {u"", u"3.0", kNewer, kNewer},
    {u"-1", u"1", kNewer, kNewer},
};

TEST(VersionOrder, ComparesNumericPartsThenPreReleaseAndNeverCallsAVersionWithoutNumbersOlder) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(Utf16ToUtf8(row.version) + " against " + Utf16ToUtf8(row.other));
    EXPECT_EQ(CompareVersions(row.version, row.other), row.order);
    EXPECT_EQ(CompareVersions(row.other, row.version), row.reverse);
  }
}

}  // namespace
}  // namespace instkit
