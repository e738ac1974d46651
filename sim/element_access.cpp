/*
 * Maps element i of a DeviceRef to accesses on the memory, for reading as reply text and for
 * writing. The view and the device kind together choose the storage: single bits, 16-bit words or
 * 32-bit values. Element i is scaled to its place, by 16 or 32 bits in bit areas and by two words
 * for 32-bit access to word devices. read_value and write_element must keep the same mapping, or a
 * value written would not read back. No range or protection is checked here; that has to be done
 * before the call.
 */
#include "sim/element_access.h"

#include <cstdio>

namespace kv::sim {
namespace {

bool is_bit_device(const DeviceRef& ref) {
    return ref.info->kind == DeviceKind::Relay || ref.info->kind == DeviceKind::BitArea;
}

// `width` bits of a relay device or B from bit index `first`, lowest first;
// runs on across channels.
uint32_t read_bits(const Memory& memory, Device device, uint32_t first, uint32_t width) {
    // width may be at most 32, the size of v. From bit index 14 (channel 0, bit 14), k = 2 reaches
    // index 16, which is channel 1, bit 0.
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k)
        if (memory.bit(device, first + k)) v |= 1u << k;
    return v;
}

void write_bits(Memory& memory, Device device, uint32_t first, uint32_t width, uint32_t v) {
    // Clears as well as sets, so each of the width bits takes its new state; higher bits of v are
    // ignored.
    for (uint32_t k = 0; k < width; ++k) memory.set_bit(device, first + k, ((v >> k) & 1u) != 0);
}

uint32_t read_value(const Memory& memory, const DeviceRef& ref, uint32_t i) {
    Device device = ref.info->device;
    switch (ref.view) {
        case View::Bit:
            return memory.bit(device, ref.start + i) ? 1 : 0;
        case View::Word16:
            if (is_bit_device(ref)) return read_bits(memory, device, ref.start + 16 * i, 16);
            if (ref.info->kind == DeviceKind::Register) return memory.value(device, ref.start + i) & 0xFFFFu;
            return memory.word(device, ref.start + i);
        case View::Word32:
            if (is_bit_device(ref)) return read_bits(memory, device, ref.start + 32 * i, 32);
            // The lower-numbered word is the low half: with 1 in DM10 and 2 in DM11, "DM10.D"
            // reads 0x00020001, that is 131073.
            if (ref.info->kind == DeviceKind::Word)
                return memory.word(device, ref.start + 2 * i) |
                       (static_cast<uint32_t>(memory.word(device, ref.start + 2 * i + 1)) << 16);
            return memory.value(device, ref.start + i);
        case View::Item:
            return memory.value(device, ref.start + i);
    }
    return 0;
}

}  // namespace

void append_item(const Memory& memory, const DeviceRef& ref, uint32_t i, std::string* out) {
    // The longest text is the Item form with 1 + 1 + 10 + 1 + 10 = 23 characters, so 32 bytes hold
    // it with its NUL.
    char text[32];
    uint32_t v = read_value(memory, ref, i);
    switch (ref.view) {
        case View::Bit:
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(v));
            break;
        case View::Word16:
            std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(v));
            break;
        case View::Word32:
            // The cast to unsigned long matches %lu whatever type uint32_t is on the platform.
            std::snprintf(text, sizeof text, "%010lu", static_cast<unsigned long>(v));
            break;
        case View::Item: {
            Device device = ref.info->device;
            uint32_t n = ref.start + i;
            // A high-speed counter has no set value or contact: its value
            // stands in both value fields.
            bool counter = ref.info->kind == DeviceKind::HighSpeedCounter;
            unsigned contact = counter ? 0 : (memory.contact(device, n) ? 1 : 0);
            uint32_t set = counter ? v : memory.set_value_of(device, n);
            std::snprintf(text, sizeof text, "%u,%010lu,%010lu", contact, static_cast<unsigned long>(v),
                          static_cast<unsigned long>(set));
            break;
        }
    }
    out->append(text);
}

void write_element(Memory& memory, const DeviceRef& ref, uint32_t i, uint32_t v) {
    Device device = ref.info->device;
    switch (ref.view) {
        case View::Bit:
            memory.set_bit(device, ref.start + i, v != 0);
            return;
        case View::Word16:
            if (is_bit_device(ref)) {
                write_bits(memory, device, ref.start + 16 * i, 16, v);
            } else if (ref.info->kind == DeviceKind::Register) {
                // A 16-bit write must keep the upper half of the register: 0x00050007 becomes
                // 0x00050009 when 9 is written.
                uint32_t old = memory.value(device, ref.start + i);
                memory.set_value(device, ref.start + i, (old & 0xFFFF0000u) | (v & 0xFFFFu));
            } else {
                memory.set_word(device, ref.start + i, static_cast<uint16_t>(v));
            }
            return;
        case View::Word32:
            if (is_bit_device(ref)) {
                write_bits(memory, device, ref.start + 32 * i, 32, v);
            } else if (ref.info->kind == DeviceKind::Word) {
                // Low half first, the reverse of the joining in read_value: 131073 stores 1 in the
                // first word and 2 in the next.
                memory.set_word(device, ref.start + 2 * i, static_cast<uint16_t>(v & 0xFFFFu));
                memory.set_word(device, ref.start + 2 * i + 1, static_cast<uint16_t>(v >> 16));
            } else {
                memory.set_value(device, ref.start + i, v);
            }
            return;
        case View::Item:
            // Changes the current value only; the set value and the contact have their own
            // functions below.
            memory.set_value(device, ref.start + i, v);
            return;
    }
}

// The view is not looked at and i is not scaled, so ref must name a device whose units are single
// values, which has_set_value in the command layer ensures.
void write_set_value(Memory& memory, const DeviceRef& ref, uint32_t i, uint32_t v) {
    memory.set_set_value(ref.info->device, ref.start + i, v);
}

void write_contact(Memory& memory, const DeviceRef& ref, uint32_t i, bool on) {
    memory.set_contact(ref.info->device, ref.start + i, on);
}

}  // namespace kv::sim
