/*
 * Predicts what a read should do, working only from the request and the simulator's memory, so
 * that tests can hold the driver's result against it. A request first goes through resolve_start,
 * which turns its offset into the device's unit and carries it into the address. predict_read then
 * turns the count into controller items, checks the range and builds the expected bytes. The two
 * steps refuse different requests, and that difference is what separates RejectedAtOnce from
 * RejectedAfterSetUp.
 */
#include "tests/e2e/read_model.h"

#include <cstdio>

namespace kv::test {
namespace {

enum class Class : uint8_t { Word16, Word32, Bit };

// Decides only the unit an offset is counted in; how many items are read depends on the model's
// Shape. Codes 135 to 137 are therefore Bit here although they read whole words: word offset 1
// becomes 16 bits and carries into the next address.
Class class_of(uint16_t code) {
    if (code >= 128) {
        return Class::Bit;
    }
    return (code >= 6 && code <= 13) || code == 16 ? Class::Word32 : Class::Word16;
}

bool is_contact(uint16_t code) {
    return code >= 132 && code <= 134;
}

// The request's offset in the device's own unit, cut to 16 bits; false for
// a data type that names no unit or a bit type on a word device.
bool scaled_offset(uint8_t data_type, Class device_class, uint32_t offset, uint16_t* scaled) {
    uint32_t s = 0;
    switch (data_type) {
        case 1:
            if (device_class != Class::Bit) {
                return false;
            }
            s = offset;
            break;
        case 2:
        case 4:
            // On a 32-bit device a word offset rounds up to a whole value: 1 gives 1, 2 gives 1
            // and 3 gives 2.
            s = device_class == Class::Bit      ? offset * 16
                : device_class == Class::Word16 ? offset
                                                : (offset + 1) / 2;
            break;
        case 3:
            s = device_class == Class::Bit      ? offset * 32
                : device_class == Class::Word16 ? offset * 2
                                                : offset;
            break;
        case 5:
            // Byte offsets round up too: 5 becomes 3 words or 2 double words. Type 5 gets an
            // offset here but is refused by read_items, so it fails only after set-up.
            s = device_class == Class::Bit      ? offset * 8
                : device_class == Class::Word16 ? (offset + 1) / 2
                                                : (offset + 3) / 4;
            break;
        case 7:
            // The cut below matters most here: offset 1024 on a bit device is 65536 bits, which
            // becomes 0.
            s = device_class == Class::Bit      ? offset * 64
                : device_class == Class::Word16 ? offset * 4
                                                : offset * 2;
            break;
        default:
            return false;
    }
    *scaled = static_cast<uint16_t>(s);
    return true;
}

// The controller items a read of `count` elements means, or false where the
// read refuses the type for this kind of device.
bool read_items(Shape shape, uint8_t data_type, uint32_t count, uint32_t* items) {
    const uint8_t t = data_type;
    switch (shape) {
        case Shape::Word16:
        case Shape::Register:
            if (t == 2 || t == 4)
                *items = count;
            else if (t == 3)
                *items = count * 2;
            else if (t == 7)
                *items = count * 4;
            else
                return false;
            return true;
        case Shape::Value32:
            // A word count rounds up to whole values, so 3 words need 2; predict_read later drops
            // the half not asked for.
            if (t == 2 || t == 4)
                *items = (count + 1) / 2;
            else if (t == 3)
                *items = count;
            else if (t == 7)
                *items = count * 2;
            else
                return false;
            return true;
        case Shape::RelayWord:
            if (t != 2) return false;
            *items = count * 16;
            return true;
        case Shape::Bits:
        case Shape::Contact:
            if (t == 1)
                *items = count;
            else if (t == 2)
                *items = count * 16;
            else
                return false;
            return true;
        case Shape::WordBit:
            // Whole words: one per bit asked for with type 1, and as many as
            // the elements of the other types hold.
            if (t == 1 || t == 2 || t == 4)
                *items = count;
            else if (t == 3)
                *items = count * 2;
            else if (t == 7)
                *items = count * 4;
            else
                return false;
            return true;
    }
    return false;
}

// Gives relays one running number across channels, 16 to a channel: channel 12 bit 14 is 206. The
// other shapes already have a single number, in the address or, for contacts, in the bit field.
uint32_t linear_first(Shape shape, const Start& start) {
    switch (shape) {
        case Shape::RelayWord:
            return start.address * 16;
        case Shape::Bits:
            return start.address * 16 + start.bit;
        case Shape::Contact:
            return start.bit;
        default:
            return start.address;
    }
}

void append_le(std::vector<int>& bytes, uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
        bytes.push_back(static_cast<int>((value >> (8 * i)) & 0xFFu));
    }
}

uint32_t value_at(const sim::Memory& memory, const DeviceModel& model, uint32_t n) {
    // Starts at 0 so that the result is defined even if element writes nothing.
    uint32_t value = 0;
    element(memory, model, n, &value);
    return value;
}

}  // namespace

std::string describe(const Request& r) {
    // snprintf cuts a longer text to fit and still terminates it; an unknown code prints "?" for
    // its name.
    char text[160];
    const DeviceModel* model = model_of(r.code);
    std::snprintf(text, sizeof text, "code %u (%s) address %u bit %u type %u count %u offset %u",
                  static_cast<unsigned>(r.code), model != nullptr ? model->name : "?",
                  static_cast<unsigned>(r.address), static_cast<unsigned>(r.bit),
                  static_cast<unsigned>(r.data_type), static_cast<unsigned>(r.count),
                  static_cast<unsigned>(r.offset));
    return text;
}

Start resolve_start(const Request& r) {
    const bool known = r.code <= 21 || (r.code >= 128 && r.code <= 138);
    uint16_t s = 0;
    if (!known || !scaled_offset(r.data_type, class_of(r.code), r.offset, &s)) {
        return Start{false, 0, 0};
    }
    // Only the low 24 bits of the address count, so adding a 16-bit offset cannot overflow.
    const uint32_t a = r.address & 0xFFFFFFu;
    if (class_of(r.code) != Class::Bit) {
        return Start{true, a + s, 0};
    }
    if (is_contact(r.code)) {
        // Contacts are numbered by the bit field alone. The address is ignored, and the sum wraps
        // at 16 bits.
        return Start{true, 0, static_cast<uint16_t>(r.bit + s)};
    }
    const uint32_t t = static_cast<uint32_t>(r.bit) + s;
    // Bit 15 with offset 1 makes 16: the next address, bit 0.
    return Start{true, a + t / 16, static_cast<uint16_t>(t % 16)};
}

ReadPrediction predict_read(const sim::Memory& memory, const Request& r) {
    ReadPrediction p;
    p.model = model_of(r.code);
    const Start start = resolve_start(r);
    if (!start.valid || p.model == nullptr) {
        p.outcome = ReadOutcome::RejectedAtOnce;
        return p;
    }
    const Shape shape = p.model->shape;
    uint32_t items = 0;
    if (!read_items(shape, r.data_type, r.count, &items)) {
        p.outcome = ReadOutcome::RejectedAfterSetUp;
        return p;
    }
    p.items = items;
    p.first = linear_first(shape, start);
    // Register items are 16-bit halves, so 3 items touch 2 registers.
    p.elements = shape == Shape::Register ? (items + 1) / 2 : items;
    // Added in 64 bits so that a large count cannot wrap round into the valid range.
    const uint64_t last = static_cast<uint64_t>(p.first) + p.elements - 1;
    const bool in_range = p.first >= first_element(*p.model) && last <= last_element(*p.model);
    // There is no return for OutOfRange: the bytes are still worked out below.
    p.outcome = in_range ? ReadOutcome::Stored : ReadOutcome::OutOfRange;

    const size_t size = caller_buffer_size(r.data_type, r.count);
    if (r.data_type == 1) {
        // One bit, the one at the request's start, into the first byte.
        p.bytes.assign(size, -1);
        const uint32_t first = value_at(memory, *p.model, p.first);
        // A word device yields the whole word, so the bit is picked out here: DM bit 17 is bit 1
        // of the next word, and a value of 2 there gives 1.
        p.bytes[0] =
            shape == Shape::WordBit ? static_cast<int>((first >> start.bit) & 1u) : static_cast<int>(first);
        return p;
    }
    switch (shape) {
        case Shape::Word16:
        case Shape::WordBit:
            for (uint32_t i = 0; i < items; ++i) {
                append_le(p.bytes, value_at(memory, *p.model, p.first + i), 2);
            }
            break;
        case Shape::Value32:
        case Shape::Register:
            // Whole values, least significant byte first; a request in 16-bit
            // words that ends in the middle of a value gets its low half.
            for (uint32_t i = 0; i < p.elements; ++i) {
                append_le(p.bytes, value_at(memory, *p.model, p.first + i), 4);
            }
            // Three words from two values make 8 bytes, cut here to the 6 the caller has room for.
            p.bytes.resize(size);
            break;
        case Shape::RelayWord:
        case Shape::Bits:
        case Shape::Contact:
            // Type 1 has returned above, so items is a multiple of 16 and the division is exact.
            p.bytes.assign(items / 8, 0);
            for (uint32_t i = 0; i < items; ++i) {
                // The first relay goes into the lowest bit. This relies on each value being 0 or
                // 1, as a larger one would spill into its neighbours' bits.
                p.bytes[i / 8] |= static_cast<int>(value_at(memory, *p.model, p.first + i) << (i % 8));
            }
            break;
    }
    return p;
}

}  // namespace kv::test
