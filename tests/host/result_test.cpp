// kavro::Result: the alternative it holds, moves out of it, the void form, and
// the abort on reading the alternative it does not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kavro_result.h"

namespace {

// A bare error type whose code tells the cases apart.
struct Failure {
    int code;
};

using IntResult = kavro::Result<int, Failure>;
using VoidResult = kavro::Result<void, Failure>;

// ok(), the bool conversion, operator* and value() must all agree on the held alternative.
TEST(Result, HoldsTheValueOrTheError) {
    IntResult value(7);
    ASSERT_TRUE(value.ok());
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(value.value(), 7);

    IntResult error(Failure{3});
    ASSERT_FALSE(error.ok());
    EXPECT_FALSE(static_cast<bool>(error));
    EXPECT_EQ(error.error().code, 3);
}

TEST(Result, MovesAMoveOnlyValueOut) {
    kavro::Result<std::unique_ptr<std::string>, Failure> held(std::make_unique<std::string>("x"));
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(**held, "x");
    EXPECT_EQ(held->get()->size(), 1u);
    // Calling value() on the moved result hands over the unique_ptr itself, which a copy could not
    // do.
    std::unique_ptr<std::string> taken = std::move(held).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "x");
}

TEST(Result, VoidFormIsSuccessOrError) {
    // A default-constructed void result means success.
    const VoidResult success;
    EXPECT_TRUE(success.ok());
    const VoidResult failure(Failure{9});
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().code, 9);
}

#if GTEST_HAS_DEATH_TEST
// Each read runs in a child process; the patterns escape the parentheses, and operator* fails with
// the same text as value().
TEST(ResultDeathTest, ReadingTheOtherAlternativeAborts) {
    IntResult error(Failure{1});
    EXPECT_DEATH((void)error.value(), "value\\(\\) on a result that holds an error");
    EXPECT_DEATH((void)*error, "value\\(\\) on a result that holds an error");
    const IntResult value(1);
    EXPECT_DEATH((void)value.error(), "error\\(\\) on a result that holds a value");
    const VoidResult success;
    // error() on a void success has its own wording, distinct from the value case.
    EXPECT_DEATH((void)success.error(), "error\\(\\) on a result that holds success");
}
#endif

}  // namespace
