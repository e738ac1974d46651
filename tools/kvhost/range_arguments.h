// The arguments read and dump take alike: ADDRESS, the range's first
// element (a contact with --contact, which only T, C and CTC have), and
// COUNT. Each failure is one line for output.fail.
#pragma once

#include <cstdint>
#include <string>

#include "client/address.h"

namespace kvhost {

kvclient::AddressParse parse_range_start(const std::string& text, bool contact);

// COUNT as typed: 1 to 65535 elements in the device's own unit; false with
// `error` ("COUNT: ...") otherwise.
bool parse_count(const std::string& text, uint32_t& count, std::string& error);

}  // namespace kvhost
