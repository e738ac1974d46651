// The parsed address of a text the test knows to be good; a test failure
// (and a zero address) if it does not parse.
#pragma once

#include <gtest/gtest.h>

#include "client/address.h"

namespace kvclient {

inline Address address_of(const char* text, TimerView view = TimerView::Value) {
    const AddressParse parsed = parse_address(text, view);
    EXPECT_TRUE(parsed.ok) << text << ": " << parsed.error;
    return parsed.address;
}

}  // namespace kvclient
