// The cycle's reading of a ReceiveResult, including the values 4, 5 and 12
// that the receiver never produces but the dispatch must place.
#include "link/result_class.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ResultClass, ByResultAndStep) {
    struct Case {
        uint8_t result;
        ResultClass open;
        ResultClass command;
        ResultClass close;
    };
    using R = ResultClass;
    // Open and close read the values alike. The command step differs for 6, 7 and 12, where the
    // controller refused the command itself, so sending the same text again is not the answer. The
    // large values check that numbers without a meaning of their own fail at once instead of being
    // retried.
    const Case cases[] = {
        {0, R::Accepted, R::Accepted, R::Accepted},
        {1, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
        {2, R::Retry, R::Retry, R::Retry},
        {3, R::Retry, R::Retry, R::Retry},
        {4, R::Retry, R::Retry, R::Retry},
        {5, R::Retry, R::Retry, R::Retry},
        {6, R::Retry, R::CommandRefused, R::Retry},
        {7, R::Retry, R::CommandRefused, R::Retry},
        {8, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
        {11, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
        {12, R::Retry, R::CommandRefused, R::Retry},
        {13, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
        {63, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
        {255, R::FailAtOnce, R::FailAtOnce, R::FailAtOnce},
    };
    for (const Case& row : cases) {
        // Without the cast a uint8_t would be printed as a character, and most of these values are
        // unreadable as such.
        SCOPED_TRACE(int(row.result));
        EXPECT_EQ(classify_result(row.result, StepOpen), row.open);
        EXPECT_EQ(classify_result(row.result, StepCommand), row.command);
        EXPECT_EQ(classify_result(row.result, StepClose), row.close);
    }
}

}  // namespace
}  // namespace kv
