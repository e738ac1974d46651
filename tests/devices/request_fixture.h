// An address block and a request around it, as the host would fill them.
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

struct RequestFixture {
    IoArg arg{};
    IoRequest request{};

    RequestFixture(uint16_t code, uint32_t address, uint16_t bit, uint8_t data_type, uint16_t offset) {
        arg.tag = 0x5C;
        arg.device_code = code;
        kv1000_set_io_arg_address(&arg, address);
        arg.host7 = 0xEE;  // the host's byte, not part of the address
        arg.bit = bit;
        request.io_arg = &arg;
        request.data_type = data_type;
        request.offset = offset;
        request.count = 3;
    }
};
