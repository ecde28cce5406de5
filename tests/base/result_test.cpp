/*
 * Checks that a Result holds either a value or a Problem, and that reading the side it does not
 * hold throws. Half supplies both kinds from one function.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace instkit {
namespace {

Result<int> Half(int n) {
  // Both returns convert implicitly: 7 gives the Problem "7 is odd", 8 the value 4.
  if (n % 2 != 0) return Problem{std::to_string(n) + " is odd"};
  return n / 2;
}

TEST(Result, CarriesTheValueOrTheProblem) {
  const Result<int> good = Half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);

  const Result<int> bad = Half(7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.problem().text, "7 is odd");
}

TEST(Result, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  // Calling value() on an rvalue lets the unique_ptr move out; it could not be copied.
  std::unique_ptr<int> taken = std::move(r).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);
}

// Reading the wrong side is a programming error that must not read past the union.
TEST(Result, ReadingTheWrongSideRaisesAFailure) {
  const Result<int> bad = Half(3);
  EXPECT_THROW((void)bad.value(), Failure);
  const Result<int> good = Half(2);
  EXPECT_THROW((void)good.problem(), Failure);

  // Result<> carries no value, so a default-constructed one means success.
  const Result<> fine;
  EXPECT_TRUE(fine.ok());
  EXPECT_THROW((void)fine.problem(), Failure);
  const Result<> refused = Problem{"an empty name"};
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.problem().text, "an empty name");
}

}  // namespace
}  // namespace instkit
