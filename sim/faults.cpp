/*
 * Chooses faults for replies and works them into the reply's bytes. FaultPlanner::next hands out
 * forced faults first and otherwise draws one by chance; apply returns a changed copy of the
 * reply. Both draw from the one random_, so the faults that follow from a seed depend on the order
 * and number of these calls. The free functions turn fault kinds into names, and lists of names
 * into a bit mask.
 */
#include "sim/faults.h"

namespace kv::sim {
namespace {

// Indexed by the numeric value of FaultKind, so the two orders must agree. "none" has to stay
// first, as the loops that start at 1 skip it.
constexpr const char* fault_names[FaultKindCount] = {"none",  "leading", "drop",  "truncate", "corrupt",
                                                     "extra", "delay",   "error", "noise"};

// 1 to 3 random bytes.
void append_random_bytes(SplitMix64& random, std::string* out) {
    uint32_t n = 1 + random.below(3);
    for (uint32_t i = 0; i < n; ++i) out->push_back(static_cast<char>(random.below(256)));
}

// 1 to 3 distinct bits of one byte of *out flipped. The receiver's parity
// check sees an odd count: the host reads ParityErrorByte instead.
void flip_bits(SplitMix64& random, std::string* out) {
    if (out->empty()) return;
    const uint32_t at = random.below(static_cast<uint32_t>(out->size()));
    const uint32_t count = 1 + random.below(3);
    uint32_t mask = 0, flipped = 0;
    // A bit that is already in the mask is drawn again, so that exactly count distinct bits are
    // set and the parity test below holds. With bits 0x01 and 0x10 the byte 0x30 becomes 0x21.
    while (flipped < count) {
        const uint32_t bit = 1u << random.below(8);
        if (mask & bit) continue;
        mask |= bit;
        ++flipped;
    }
    const auto byte = static_cast<uint8_t>((*out)[at]);
    (*out)[at] = static_cast<char>(count % 2 == 1 ? ParityErrorByte : byte ^ mask);
}

}  // namespace

const char* fault_name(FaultKind kind) {
    return fault_names[static_cast<uint32_t>(kind)];
}

bool fault_from_name(std::string_view name, FaultKind* kind) {
    for (uint32_t i = 0; i < FaultKindCount; ++i)
        if (name == fault_names[i]) {
            *kind = static_cast<FaultKind>(i);
            return true;
        }
    return false;
}

std::string fault_kind_names() {
    std::string names;
    for (uint32_t k = 1; k < FaultKindCount; ++k) names += std::string(k > 1 ? "," : "") + fault_names[k];
    return names;
}

bool parse_fault_kinds(std::string_view list, uint32_t* kinds, std::string* error) {
    uint32_t mask = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string_view name =
            list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        FaultKind kind = FaultKind::None;
        if (name.empty()) return *error = "empty kind", false;
        if (!fault_from_name(name, &kind) || kind == FaultKind::None) {
            *error = "unknown kind \"" + std::string(name) + "\" (" + fault_kind_names() + ")";
            return false;
        }
        // Naming a kind twice changes nothing. *kinds is written only once the whole list has been
        // read, so an error leaves it as it was.
        mask |= fault_bit(kind);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    *kinds = mask;
    return true;
}

// The seed is read from settings_ because the parameter has been moved from by then. This needs
// settings_ to be declared before random_ in the class, as members are initialised in that order.
FaultPlanner::FaultPlanner(FaultSettings settings)
    : settings_(std::move(settings)), random_(settings_.seed) {}

void FaultPlanner::force(Fault fault, uint32_t replies) {
    for (uint32_t i = 0; i < replies; ++i) forced_.push_back(fault);
}

Fault FaultPlanner::next() {
    if (!forced_.empty()) {
        Fault f = forced_.front();
        forced_.pop_front();
        return f;
    }
    // A rate of 0 uses up no random number, and neither does a forced fault. At 250000 the draws 0
    // to 249999 give a fault, about one reply in four.
    if (settings_.per_million == 0 || random_.below(1'000'000) >= settings_.per_million) return {};
    FaultKind enabled[FaultKindCount];
    uint32_t n = 0;
    for (uint32_t i = 1; i < FaultKindCount; ++i)
        if (settings_.kinds & (1u << i)) enabled[n++] = static_cast<FaultKind>(i);
    if (n == 0) return {};
    Fault f;
    f.kind = enabled[random_.below(n)];
    if (f.kind == FaultKind::Error) {
        const std::string& digits = settings_.error_digits;
        f.error_digit = digits.empty() ? '1' : digits[random_.below(static_cast<uint32_t>(digits.size()))];
    }
    return f;
}

std::string FaultPlanner::apply(const Fault& fault, std::string_view reply) {
    std::string out;
    switch (fault.kind) {
        case FaultKind::None:
        case FaultKind::Delay:
        case FaultKind::Error:
            // Delay and Error leave the bytes alone; neither the wait nor error_digit is dealt
            // with here.
            out.assign(reply);
            break;
        case FaultKind::Leading:
            append_random_bytes(random_, &out);
            out.append(reply);
            break;
        case FaultKind::Noise:
            out.assign(reply);
            flip_bits(random_, &out);
            break;
        case FaultKind::Drop:
            break;
        case FaultKind::Truncate:
            // Keeps 1 to size - 1 bytes: of "OK\r\n", 1 to 3. A reply of one byte or none comes
            // out empty.
            if (reply.size() > 1)
                out.assign(reply.substr(0, 1 + random_.below(static_cast<uint32_t>(reply.size() - 1))));
            break;
        case FaultKind::Corrupt:
            out.assign(reply);
            if (!out.empty()) {
                uint32_t at = random_.below(static_cast<uint32_t>(out.size()));
                // The mask is 1 to 255 and never 0, so the byte is sure to change. Parity plays no
                // part here, unlike in Noise.
                out[at] = static_cast<char>(static_cast<uint8_t>(out[at]) ^ (1 + random_.below(255)));
            }
            break;
        case FaultKind::Extra:
            out.assign(reply);
            append_random_bytes(random_, &out);
            break;
    }
    return out;
}

}  // namespace kv::sim
