#include "operations/read_reply_decoder.h"

#include "devices/data_type.h"
#include "operations/read_reply_check.h"
#include "operations/read_reply_value.h"

namespace kv {
namespace {

constexpr uint32_t BitsPerByte = 8;

// The value of item (ZD: register) k of the reply.
uint32_t item_value(const ReadDecoding& decoding, const char* reply, uint32_t k) {
    const ReplyItem& item = decoding.row->reply;
    return reply_value(reply + k * item.stride + item.first, item.digits);
}

void store(ReadDecoding& decoding, uint32_t value, uint32_t bytes) {
    for (uint32_t index = 0; index < bytes; ++index) {
        decoding.data[decoding.data_index++] = static_cast<uint8_t>(value >> (BitsPerByte * index));
    }
}

void decode_words(ReadDecoding& decoding, const char* reply) {
    for (uint32_t k = 0; k < decoding.items; ++k) {
        store(decoding, item_value(decoding, reply, k), 2);
    }
}

// Asked for in 16-bit words, an odd count ends in half a value: the
// request's last value gives its low half only, so exactly count x 2 bytes
// are stored.
void decode_values32(ReadDecoding& decoding, const char* reply) {
    for (uint32_t k = 0; k < decoding.items; ++k) {
        const bool half = decoding.halve_last_value && decoding.last_command && k + 1 == decoding.items;
        store(decoding, item_value(decoding, reply, k), half ? 2 : 4);
    }
}

// The items are 16-bit words, two to a register: an odd item count leaves
// the command's last register with only its low half asked for.
void decode_zd_registers(ReadDecoding& decoding, const char* reply) {
    const uint32_t registers = command_units(*decoding.row, decoding.items);
    for (uint32_t r = 0; r < registers; ++r) {
        const bool half = decoding.items % 2 == 1 && r + 1 == registers;
        store(decoding, item_value(decoding, reply, r), half ? 2 : 4);
    }
}

// Eight bits to a byte, the command's first bit in the least significant
// bit; every command starts a byte of its own, unfilled bits stay 0.
void decode_packed_bits(ReadDecoding& decoding, const char* reply) {
    uint32_t byte = 0;
    for (uint32_t k = 0; k < decoding.items; ++k) {
        const uint32_t position = k % BitsPerByte;
        byte += item_value(decoding, reply, k) << position;
        if (position == BitsPerByte - 1 || k + 1 == decoding.items) {
            store(decoding, byte, 1);
            byte = 0;
        }
    }
}

// At most eight contacts a command: contact k in bit k of one byte.
void decode_contact_byte(ReadDecoding& decoding, const char* reply) {
    uint32_t byte = 0;
    for (uint32_t k = 0; k < decoding.items; ++k) {
        byte += item_value(decoding, reply, k) << k;
    }
    store(decoding, byte, 1);
}

// Data type 1 asks for one bit: the bit at the request's start goes into
// the first byte. Only the first command's first item is that bit; the
// items of later commands (a request over more items than one command
// carries) lie further on and must not overwrite it. For a bit of a DM, EM
// or FM word the bit is start_bit of the first word read, not of a later
// word of the same or a later command.
void decode_single_bit(ReadDecoding& decoding, const char* reply) {
    if (decoding.bit_stored) {
        return;
    }
    const uint32_t first = item_value(decoding, reply, 0);
    decoding.data[0] = decoding.row->read_item == ReadItem::WordOfBit
                           ? static_cast<uint8_t>((first >> decoding.bit_in_word) & 1u)
                           : static_cast<uint8_t>(first);
    decoding.bit_stored = true;
}

using Decode = void (*)(ReadDecoding&, const char*);

// Indexed by ReadItem, for every data type but 1.
constexpr Decode decoders[] = {
    decode_words,         // Word16
    decode_values32,      // Value32
    decode_zd_registers,  // ZdWord
    decode_packed_bits,   // RelayBit
    decode_contact_byte,  // ContactBit
    decode_words,         // WordOfBit: the whole words
};
static_assert(sizeof decoders / sizeof decoders[0] == static_cast<unsigned>(ReadItem::WordOfBit) + 1,
              "one decoder per kind of read item");

}  // namespace

ReadDecoding start_read_decoding(const DeviceRow& row, const IoRequest& request, uint16_t start_bit) {
    const bool words =
        request.data_type == value_of(DataType::Word) || request.data_type == value_of(DataType::HostWord);
    ReadDecoding decoding{};
    decoding.row = &row;
    decoding.data = static_cast<uint8_t*>(request.data);
    decoding.single_bit = request.data_type == value_of(DataType::Bit);
    decoding.halve_last_value = row.read_item == ReadItem::Value32 && words && request.count % 2 == 1;
    decoding.bit_in_word = start_bit;
    return decoding;
}

void expect_read_command(ReadDecoding& decoding, uint32_t items, bool last_command) {
    decoding.items = items;
    decoding.last_command = last_command;
}

bool check_read_reply(const void* context, const char* reply, uint16_t length) {
    const ReadDecoding& decoding = *static_cast<const ReadDecoding*>(context);
    return read_reply_is_sound(*decoding.row, decoding.items, reply, length);
}

// The check has passed the reply's length and every field, so every item
// position lies within it and every field is digits in range.
void decode_read_reply(void* context, const char* reply, uint16_t /*length*/) {
    ReadDecoding& decoding = *static_cast<ReadDecoding*>(context);
    // A command of no items (a request of count 0) is answered by its line
    // end alone, and the request's buffer holds no element: decoding it as
    // one byte of bits, one contact byte or one bit would write where the
    // caller has no room, so nothing is stored.
    if (decoding.items == 0) {
        return;
    }
    if (decoding.single_bit) {
        decode_single_bit(decoding, reply);
    } else {
        decoders[static_cast<unsigned>(decoding.row->read_item)](decoding, reply);
    }
}

}  // namespace kv
