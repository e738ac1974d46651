/*
 * Turns the enum values into report names by table lookup, and folds the corruption counts per
 * kind into one detectable and one undetectable sum.
 */
#include "counters.h"

namespace kvsoak {
namespace {

// Indexed by the enum's numeric value, so the order must follow the declaration of Corruption:
// Shifted is 3 and finds "shifted".
constexpr const char* corruption_names[CorruptionKinds] = {
    "non_digit", "out_of_range", "relay_digit", "shifted", "bad_separator", "digit_in_range", "other"};
// Same rule for Operation: ForceRelay is 4 and finds "force_relay".
constexpr const char* operation_names[OperationKinds] = {"write_words",     "read_words",  "write_timer_sets",
                                                         "read_timer_sets", "force_relay", "read_relays"};

}  // namespace

const char* corruption_name(Corruption kind) {
    return corruption_names[static_cast<uint32_t>(kind)];
}

const char* operation_name(Operation op) {
    return operation_names[static_cast<uint32_t>(op)];
}

CorruptionTotals corruption_totals(const Counters& c) {
    CorruptionTotals totals;
    for (uint32_t k = 0; k < CorruptionKinds; ++k)
        (detectable(static_cast<Corruption>(k)) ? totals.detectable : totals.undetectable) +=
            c.corruptions[k];
    return totals;
}

}  // namespace kvsoak
