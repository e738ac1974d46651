// A property test of the read against the simulated controller, over
// device code, data type, count, offset, position and configured rate,
// drawn from a seeded generator:
//   - what a successful read stores is the simulator's memory laid out the
//     way the request asks for it (the reference model), and no byte
//     outside the request's elements changes;
//   - the status is written exactly when the result is 0, with the code the
//     model (or, after a fault, the frame rules) call for;
//   - after a fault on one reply of a request (a dropped or truncated
//     reply, bytes ahead of a reply, a corrupted or noise-hit byte of a
//     fixed frame, an error reply), with
//     one attempt allowed, that request ends as the damaged reply demands,
//     and the same request made again succeeds.
//
// Reproduce a failure with the seed and case it prints:
//   KV_E2E_SEED=<seed> KV_E2E_CASE=<case> build/dev/bin/kv_e2e_tests --gtest_filter='*ReadProperty*'
// KV_E2E_CASES sets how many cases run (default 400).
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "sim/prng.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/memory_seeding.h"
#include "tests/e2e/reply_check_model.h"

namespace kv::test {
namespace {

constexpr uint64_t DefaultSeed = 0x6B76310000E2Eull;
constexpr uint64_t DefaultCases = 400;
constexpr uint32_t Rates[] = {9600, 19200, 38400, 57600, 115200};
constexpr uint16_t UnknownCodes[] = {22, 64, 127, 139};
constexpr uint8_t DataTypes[] = {1, 2, 2, 3, 4, 5, 7};
constexpr uint8_t UnknownDataTypes[] = {0, 6, 8, 255};
constexpr sim::FaultKind FaultKinds[] = {sim::FaultKind::Leading,  sim::FaultKind::Drop,
                                         sim::FaultKind::Truncate, sim::FaultKind::Corrupt,
                                         sim::FaultKind::Error,    sim::FaultKind::Noise};
constexpr char ErrorDigits[] = "0123457";

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

template <typename T, size_t N>
T pick(sim::SplitMix64& rng, const T (&choices)[N]) {
    return choices[rng.below(static_cast<uint32_t>(N))];
}

struct Case {
    Request request;
    uint32_t rate;
    sim::Fault fault;
    uint32_t faulted_reply;  // in the repeated request's first bracket: 0 open, 1 command, 2 close
};

std::string describe(const Case& c) {
    std::ostringstream text;
    text << describe(c.request) << ", rate " << c.rate << ", then " << sim::fault_name(c.fault.kind);
    if (c.fault.kind == sim::FaultKind::Error) {
        text << " E" << c.fault.error_digit;
    }
    text << " on reply " << c.faulted_reply << " of the first bracket";
    return text.str();
}

uint16_t draw_count(sim::SplitMix64& rng) {
    const uint32_t roll = rng.below(100);
    if (roll < 50) return static_cast<uint16_t>(1 + rng.below(4));
    if (roll < 85) return static_cast<uint16_t>(5 + rng.below(56));
    return static_cast<uint16_t>(61 + rng.below(140));
}

// Places the request so that its elements start near `first` along the
// device's row: the address and bit that, with the request's offset, give
// that start (the model decides afterwards whether it fits).
void place(Request& r, const DeviceModel& model, uint32_t first, sim::SplitMix64& rng) {
    Request at_zero = r;
    at_zero.address = 0;
    at_zero.bit = model.shape == Shape::Bits || model.shape == Shape::WordBit ? r.bit : 0;
    const Start zero = resolve_start(at_zero);
    switch (model.shape) {
        case Shape::Contact:
            r.address = rng.below(1u << 24);  // not read for contacts
            r.bit = static_cast<uint16_t>(first - zero.bit);
            return;
        case Shape::Bits: {
            const uint32_t from_zero = zero.address * 16 + zero.bit;
            r.address = first >= from_zero ? (first - from_zero) / 16 : 0;
            return;
        }
        case Shape::RelayWord:
            r.address = first / 16 >= zero.address ? first / 16 - zero.address : 0;
            return;
        default:
            r.address = first >= zero.address ? first - zero.address : 0;
            return;
    }
}

Case draw_case(sim::SplitMix64& rng) {
    Case c{};
    Request& r = c.request;
    const std::vector<DeviceModel>& models = device_models();
    r.code = rng.below(100) < 4 ? pick(rng, UnknownCodes)
                                : models[rng.below(static_cast<uint32_t>(models.size()))].code;
    // Mostly a data type the read takes for the device, so that most cases
    // reach the controller; the rest find out the refusals.
    static const sim::Memory empty;
    const bool accepted_type = rng.below(100) < 75;
    bool accepted = false;
    for (int tries = 0; tries < 8; ++tries) {
        r.data_type = rng.below(100) < 3 ? pick(rng, UnknownDataTypes) : pick(rng, DataTypes);
        const ReadOutcome outcome = predict_read(empty, r).outcome;
        accepted = outcome != ReadOutcome::RejectedAtOnce && outcome != ReadOutcome::RejectedAfterSetUp;
        if (!accepted_type || accepted) {
            break;
        }
    }
    r.count = draw_count(rng);
    // Often right at the end of a command, or one item either side of it,
    // where a read goes on to its next command. The most items a command
    // carries: 8 contacts, 64 relays, and 48 of everything else.
    if (accepted && rng.below(100) < 30) {
        const Shape shape = model_of(r.code)->shape;
        const uint32_t limit = shape == Shape::Contact ? 8 : r.code >= 128 && r.code <= 131 ? 64 : 48;
        const uint32_t target = limit * (1 + rng.below(2)) + rng.below(3) - 1;
        Request probe = r;
        for (probe.count = 1; probe.count < 2000; ++probe.count) {
            if (predict_read(empty, probe).items >= target) {
                break;
            }
        }
        r.count = probe.count;
    }
    const uint32_t offset_roll = rng.below(100);
    r.offset = static_cast<uint16_t>(offset_roll < 60 ? 0 : offset_roll < 90 ? rng.below(8) : rng.below(64));
    r.bit = static_cast<uint16_t>(rng.below(100) < 80 ? rng.below(16) : rng.below(48));
    c.rate = pick(rng, Rates);

    const DeviceModel* model = model_of(r.code);
    if (model != nullptr) {
        const ReadPrediction size = predict_read(empty, r);
        const uint32_t low = first_element(*model);
        const uint32_t high = last_element(*model);
        const uint32_t room = high - low + 1;
        uint32_t first = low;
        if (size.elements <= room && rng.below(100) < 85) {
            first = low + rng.below(room - size.elements + 1);
        } else {
            // At the end of the row, most likely past it.
            const uint32_t back = rng.below(std::max<uint32_t>(size.elements, 1));
            first = high >= back ? std::max(low, high - back) : low;
        }
        place(r, *model, first, rng);
    }

    c.fault.kind = pick(rng, FaultKinds);
    c.fault.error_digit = ErrorDigits[rng.below(sizeof ErrorDigits - 1)];
    c.faulted_reply = rng.below(3);
    // A corrupted data reply is refused unless a digit became another digit
    // with the value still in range, which no check can see and which would
    // store other data; that case has a test of its own (damaged_reply_test).
    // Noise that passes the parity check is such a corruption.
    if ((c.fault.kind == sim::FaultKind::Corrupt || c.fault.kind == sim::FaultKind::Noise) &&
        c.faulted_reply == 1) {
        c.faulted_reply = 2 * rng.below(2);
    }
    return c;
}

class ReadProperty : public EndToEndTest {
  protected:
    // One read of the case's request into a fresh buffer.
    int32_t read_request() {
        set_request(current_.request);
        return read();
    }

    // The status the repeated request must end with after its fault (-1:
    // the damaged reply still passes, and the request succeeds).
    int status_after_fault(size_t line_mark) const {
        const std::vector<sim::Event>& events = peer.events();
        for (size_t i = line_mark; i < events.size(); ++i) {
            const sim::Event& e = events[i];
            if (e.kind != sim::EventKind::Sent || e.fault.kind == sim::FaultKind::None) {
                continue;
            }
            const std::string bytes = e.fault.kind == sim::FaultKind::Drop ? std::string() : e.text;
            const ExpectedFrame frame = current_.faulted_reply == 0   ? fixed_frame('C', 'C')
                                        : current_.faulted_reply == 2 ? fixed_frame('C', 'F')
                                                                      : data_frame(e.intended.size());
            const uint8_t judged = judge_reply(bytes, frame);
            return judged == 0 ? -1 : judged;
        }
        ADD_FAILURE() << "no reply carried the fault";
        return -1;
    }

    void run_case(const Case& c, sim::SplitMix64& rng) {
        current_ = c;
        start(c.rate);
        const DeviceModel* model = model_of(c.request.code);
        ReadPrediction p = predict_read(memory(), c.request);
        if (model != nullptr && p.outcome != ReadOutcome::RejectedAtOnce) {
            seed_window(memory(), *model, p.first, p.elements, rng);
            p = predict_read(memory(), c.request);
        }

        const sim::Memory before = memory();
        const int32_t result = read_request();
        switch (p.outcome) {
            case ReadOutcome::RejectedAtOnce:
                check_read(p, result, 7);
                EXPECT_TRUE(host.transcript().empty()) << "the link was touched";
                return;
            case ReadOutcome::RejectedAfterSetUp:
                check_read(p, result, 7);
                EXPECT_TRUE(heard_commands().empty());
                return;
            case ReadOutcome::OutOfRange:
                check_read(p, result, 7);
                return;
            case ReadOutcome::Stored:
                check_read(p, result, -1);
                break;
        }

        const size_t mark = peer.events().size();
        if (c.faulted_reply > 0) {
            peer.simulator().force_faults({sim::FaultKind::None}, c.faulted_reply);
        }
        peer.simulator().force_faults(c.fault, 1);
        const int32_t faulted = read_request();
        check_read(p, faulted, status_after_fault(mark));

        check_read(p, read_request(), -1);
        EXPECT_EQ(peer.simulator().faults().forced_pending(), 0u);
        EXPECT_TRUE(memory() == before) << "a read changed the memory";
    }

  private:
    Case current_{};
};

TEST_F(ReadProperty, StoresTheMemoryAndRecoversFromFaults) {
    const uint64_t seed = env_number("KV_E2E_SEED", DefaultSeed);
    const uint64_t cases = env_number("KV_E2E_CASES", DefaultCases);
    const char* only = std::getenv("KV_E2E_CASE");
    const uint64_t first = only != nullptr ? std::strtoull(only, nullptr, 0) : 0;
    const uint64_t end = only != nullptr ? first + 1 : cases;
    for (uint64_t index = first; index < end; ++index) {
        sim::SplitMix64 rng(seed ^ (0x9E3779B97F4A7C15ull * (index + 1)));
        const Case c = draw_case(rng);
        SCOPED_TRACE("KV_E2E_SEED=" + std::to_string(seed) + " KV_E2E_CASE=" + std::to_string(index) + ": " +
                     describe(c));
        run_case(c, rng);
        if (HasFailure()) {
            break;  // one case's failures are enough to read
        }
    }
}

}  // namespace
}  // namespace kv::test
