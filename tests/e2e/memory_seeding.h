// Random controller memory around a request's elements, from a seeded
// generator, so that a wrong element or a wrong field shows.
#pragma once

#include <cstdint>

#include "sim/memory.h"
#include "sim/prng.h"
#include "tests/e2e/device_model.h"

namespace kv::test {

// A value for an element of the shape: now and then 0, all ones or only
// the top bit; bits 0 or 1.
uint32_t random_value(Shape shape, sim::SplitMix64& rng);

// Random values in the `elements` elements from linear number `first` and
// in three more on each side, within the device's row; for timers,
// counters and comparators in every field (and in the counters a
// comparator takes its current value from).
void seed_window(sim::Memory& memory, const DeviceModel& model, uint32_t first, uint32_t elements,
                 sim::SplitMix64& rng);

}  // namespace kv::test
