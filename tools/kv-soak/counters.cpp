/*
 * Names the operations and sums a run's counters into the totals the report gives; it reads the
 * counters and changes nothing.
 */
#include "counters.h"

#include <initializer_list>

namespace kvsoak {
namespace {

// Indexed by the value of Operation, so the order must follow the enum.
constexpr const char* operation_names[OperationKinds] = {"write_words",     "read_words",  "write_timer_sets",
                                                         "read_timer_sets", "force_relay", "read_relays"};

}  // namespace

const char* operation_name(Operation op) {
    return operation_names[static_cast<uint32_t>(op)];
}

CorruptionTotals corruption_totals(const Counters& c) {
    CorruptionTotals totals;
    for (uint32_t k = 0; k < CorruptionKinds; ++k)
        (detectable(static_cast<Corruption>(k)) ? totals.detectable : totals.undetectable) +=
            c.corruptions[k];
    for (Operation read : {Operation::ReadWords, Operation::ReadTimerSets, Operation::ReadRelays})
        totals.reads += c.by_operation[static_cast<uint32_t>(read)];
    // Without reads the rate stays 0 instead of dividing by zero; 3 undetectable in 1,500,000
    // reads give 2.0.
    if (totals.reads > 0)
        totals.undetectable_per_million_reads =
            1e6 * static_cast<double>(totals.undetectable) / static_cast<double>(totals.reads);
    return totals;
}

}  // namespace kvsoak
