// Takes each accepted data reply of a read request into the caller's
// buffer, least significant byte first.
#pragma once

#include <cstdint>

#include "devices/device_row.h"
#include "vexon/kv1000.h"

namespace kv {

// The decoding state of one read request. It lives in the read's own call,
// so a read made from inside another operation shares nothing with it.
struct ReadDecoding {
    const DeviceRow* row;
    uint8_t* data;
    bool single_bit;        // data type 1: one bit into the first byte of the buffer
    bool halve_last_value;  // 32-bit values asked for in words, odd count: the last value gives 2 bytes
    uint16_t bit_in_word;   // bits of DM, EM and FM: the requested bit of the first word
    uint32_t data_index;    // the next byte to store, carried from command to command
    bool bit_stored;        // data type 1: the first byte holds its bit
    // The command whose reply is decoded next.
    uint32_t items;
    bool last_command;
};

ReadDecoding start_read_decoding(const DeviceRow& row, const IoRequest& request, uint16_t start_bit);

// Announces the next command: its items, and whether it is the request's last.
void expect_read_command(ReadDecoding& decoding, uint32_t items, bool last_command);

// The transaction cycle's reply check: context is the ReadDecoding; true
// when the complete reply has the shape of the announced command's reply
// (see read_reply_is_sound). A refused reply stores nothing.
bool check_read_reply(const void* context, const char* reply, uint16_t length);

// The transaction cycle's reply sink: context is the ReadDecoding; reply is
// the complete data reply of the announced command, one that
// check_read_reply has passed.
void decode_read_reply(void* context, const char* reply, uint16_t length);

}  // namespace kv
