/*
 * Fills simulated memory around a request from the caller's generator, so an equal generator state
 * repeats the same memory; seed_window walks the clamped range and picks the fields by device
 * kind, with random_value biasing values towards extremes.
 */
#include "tests/e2e/memory_seeding.h"

#include <algorithm>

namespace kv::test {

uint32_t random_value(Shape shape, sim::SplitMix64& rng) {
    // The roll gives 0 in 5 of 100 cases, all ones in 5 and 0x80000000 in 3. The mask comes
    // afterwards, so a 16-bit or one-bit shape turns 0x80000000 into 0.
    const uint32_t roll = rng.below(100);
    const uint32_t value = roll < 5    ? 0
                           : roll < 10 ? 0xFFFFFFFFu
                           : roll < 13 ? 0x80000000u
                                       : static_cast<uint32_t>(rng.next());
    switch (shape) {
        case Shape::Bits:
        case Shape::RelayWord:
        case Shape::Contact:
            return value & 1u;
        case Shape::Word16:
        case Shape::WordBit:
            return value & 0xFFFFu;
        default:
            return value;
    }
}

void seed_window(sim::Memory& memory, const DeviceModel& model, uint32_t first, uint32_t elements,
                 sim::SplitMix64& rng) {
    const uint32_t low = first_element(model);
    const uint32_t high = last_element(model);
    // Comparing before subtracting keeps the unsigned start from wrapping: with low 0 and first 2
    // the walk starts at 0, not near 4 billion.
    const uint32_t from = first >= low + 3 ? first - 3 : low;
    const uint64_t to = std::min<uint64_t>(high, static_cast<uint64_t>(first) + elements + 3);
    const sim::DeviceKind kind = sim::device_info(model.device).kind;
    for (uint64_t n = from; n <= to; ++n) {
        const uint32_t number = static_cast<uint32_t>(n);
        if (kind == sim::DeviceKind::TimerCounter || kind == sim::DeviceKind::Comparator) {
            if (kind == sim::DeviceKind::TimerCounter) {
                memory.poke(model.device, number, sim::Field::Value, static_cast<uint32_t>(rng.next()));
            }
            memory.poke(model.device, number, sim::Field::Set, random_value(Shape::Value32, rng));
            memory.poke(model.device, number, sim::Field::Contact, rng.below(2));
        } else if (model.low_half) {
            // All 32 bits are random, so an upper half that wrongly reached the caller would show.
            memory.poke(model.device, number, sim::Field::Value, static_cast<uint32_t>(rng.next()));
        } else {
            set_element(memory, model, number, random_value(model.shape, rng));
        }
    }
    if (kind == sim::DeviceKind::Comparator) {
        memory.set(sim::Device::CTH, 0, static_cast<uint32_t>(rng.next()));
        memory.set(sim::Device::CTH, 1, static_cast<uint32_t>(rng.next()));
    }
}

}  // namespace kv::test
