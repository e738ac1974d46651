// The gateway soak's judgement: what a served value may be, what the
// controller's memory must hold after the writes' outcomes, which MQTT
// sets owe a result, the plan against kvgate's own reading of its file,
// and the findings that fail a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"
#include "memory_ledger.h"
#include "served_values.h"
#include "set_tracker.h"
#include "sim/memory.h"
#include "sim/memory_file.h"
#include "soak_plan.h"
#include "soak_report.h"
#include "tag_map.h"

namespace kvgatesoak {
namespace {

using kvsoak::Corruption;

TEST(ServedValues, AValueNeverAskedForIsClassedByHowItDiffers) {
    // Element 0 a word that starts at 12345, element 1 a relay at 0.
    ServedValues served({12345, 0}, {false, true});
    struct Case {
        size_t element;
        uint32_t value;
        std::vector<uint32_t> others;
        bool held;
        Corruption kind;
    };
    served.may_hold(0, 40000);
    const Case cases[] = {
        {0, 12345, {}, true, Corruption::Other},          // its first value
        {0, 40000, {}, true, Corruption::Other},          // asked for
        {0, 12346, {}, false, Corruption::DigitInRange},  // one digit off the first value
        {0, 40900, {}, false, Corruption::DigitInRange},  // one digit off a value asked for
        {0, 777, {777, 5}, false, Corruption::Shifted},   // another element's value of the answer
        {0, 11111, {}, false, Corruption::Other},         // several digits off
        {1, 0, {}, true, Corruption::Other},
        {1, 1, {}, false, Corruption::DigitInRange},  // a relay never set: 0 into 1
    };
    for (const Case& c : cases) {
        const ServedValues::Verdict verdict = served.check(c.element, c.value, c.others);
        EXPECT_EQ(verdict.held, c.held) << c.element << " " << c.value;
        if (!c.held) {
            EXPECT_EQ(verdict.kind, c.kind) << c.element << " " << c.value;
        }
    }
    served.may_hold(1, 1);
    EXPECT_TRUE(served.check(1, 1, {}).held);
}

// kv-sim's memory as a function of the element, for settle().
auto memory_of(const std::vector<uint32_t>& values) {
    return [values](size_t element, uint32_t* value) {
        *value = values.at(element);
        return true;
    };
}

std::string name_of(size_t element) {
    return "E" + std::to_string(element);
}

TEST(MemoryLedger, AnAcknowledgedWriteMustBeInTheMemory) {
    MemoryLedger ledger({0, 0, 0, 0});
    ledger.acknowledged(ledger.begin({0}, {10}));
    ledger.unsure(ledger.begin({1}, {20}));
    ledger.refused(ledger.begin({2}, {30}));
    const uint64_t waiting = ledger.begin({3}, {40});

    // Element 0 lost its acknowledged write; 1 may hold 0 or 20; 2 was
    // never written; 3 waits for its outcome, so 0 or 40.
    MemoryLedger::Settled settled = ledger.settle(memory_of({0, 20, 0, 40}), name_of);
    EXPECT_EQ(settled.elements, 4u);
    EXPECT_EQ(settled.mismatched, 1u);
    ASSERT_EQ(settled.mismatches.size(), 1u);
    EXPECT_EQ(settled.mismatches[0].rfind("E0 holds 0, the writes say 10 (lately", 0), 0u)
        << settled.mismatches[0];
    EXPECT_NE(settled.mismatches[0].find(" asks 10; "), std::string::npos) << settled.mismatches[0];
    EXPECT_NE(settled.mismatches[0].find(" acknowledged)"), std::string::npos) << settled.mismatches[0];
    EXPECT_EQ(settled.resolved, 2u) << "1 and 3 among their possible values";
    EXPECT_EQ(settled.matched, 1u);
    EXPECT_EQ(ledger.waiting(), 1u);

    // After a settle each element is known again at what the memory held;
    // the write still waiting stays possible until it fails.
    settled = ledger.settle(memory_of({0, 20, 0, 0}), name_of);
    EXPECT_EQ(settled.mismatched, 1u) << "element 3 held 40 already";
    ledger.unsure(waiting);
    settled = ledger.settle(memory_of({0, 20, 0, 0}), name_of);
    EXPECT_EQ(settled.mismatched, 0u);
    EXPECT_EQ(settled.matched, 3u);
    EXPECT_EQ(settled.resolved, 1u) << "element 3: 0, or 40 from the write that failed";
    settled = ledger.settle(memory_of({0, 21, 0, 0}), name_of);
    EXPECT_EQ(settled.mismatched, 1u) << "element 1 was settled on 20";
    EXPECT_EQ(ledger.waiting(), 0u);
}

TEST(MemoryLedger, AWriteAcknowledgedAfterTheMemoryWasSeenIsTheValue) {
    MemoryLedger ledger({5});
    const uint64_t ticket = ledger.begin({0}, {6});
    EXPECT_EQ(ledger.settle(memory_of({5}), name_of).mismatched, 0u);
    ledger.acknowledged(ticket);  // carried out on the controller that came back
    EXPECT_EQ(ledger.settle(memory_of({5}), name_of).mismatched, 1u);
}

TEST(SetTracker, EverySetSentWithThePathUpOwesOneResult) {
    SetTracker tracker(3, 1000);
    tracker.sent(0, 100, true, 0);
    EXPECT_FALSE(tracker.free(0, 10));
    SetTracker::Result r = tracker.result(0, true, 50);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.ticket, 100u);
    EXPECT_FALSE(tracker.free(0, 100)) << "a moment's quiet for a second result to show";
    EXPECT_TRUE(tracker.free(0, 300));
    EXPECT_FALSE(tracker.result(0, true, 120).matched);  // a second result

    tracker.sent(1, 101, true, 0);  // never answered
    EXPECT_TRUE(tracker.expire(500).empty());
    EXPECT_EQ(tracker.expire(1000), (std::vector<uint64_t>{101}));

    EXPECT_FALSE(tracker.result(2, false, 10).matched) << "no set waits";
    const SetTracker::Figures f = tracker.figures();
    EXPECT_EQ(f.sent, 2u);
    EXPECT_EQ(f.strict, 2u);
    EXPECT_EQ(f.strict_repeated, 1u);
    EXPECT_EQ(f.strict_missing, 1u);
    EXPECT_EQ(f.stray, 1u);
    EXPECT_EQ(f.results_ok, 2u);
    EXPECT_EQ(f.results_error, 1u);
}

TEST(SetTracker, SetsThePathsGoingCaughtAreCountedApart) {
    SetTracker tracker(3, 1000);
    tracker.sent(0, 1, true, 0);   // caught on its way
    tracker.sent(1, 2, true, 0);   // answered before, repeated after
    tracker.sent(2, 3, false, 0);  // sent while the path was down
    EXPECT_TRUE(tracker.result(1, true, 10).matched);
    tracker.path_down();
    EXPECT_TRUE(tracker.result(0, true, 20).matched);
    EXPECT_FALSE(tracker.result(0, true, 30).matched) << "a repeat of a caught set";
    EXPECT_FALSE(tracker.result(1, true, 40).matched) << "a repeat after the broker came back";
    EXPECT_EQ(tracker.expire(1000), (std::vector<uint64_t>{3}));
    const SetTracker::Figures f = tracker.figures();
    EXPECT_EQ(f.strict, 1u) << "only the set answered before the path went";
    EXPECT_EQ(f.strict_missing, 0u);
    EXPECT_EQ(f.strict_repeated, 0u);
    EXPECT_EQ(f.caught_answered, 1u);
    EXPECT_EQ(f.caught_unanswered, 1u);
    EXPECT_EQ(f.caught_repeated, 2u);
}

// The plan's file, as kvgate reads it: every tag where the plan says, and
// the plan's element numbers the ones kvgate's reads cover.
TEST(SoakPlan, KvgateReadsThePlansFileAsThePlanSaysIt) {
    const SoakPlan plan = make_plan(3, 500, 1);
    GatewaySettings settings;
    settings.port = "/tmp/kvgate-soak-test/line";
    settings.modbus_port = 1502;
    settings.broker_port = 1883;
    const kvgate::ConfigResult loaded =
        kvgate::parse_config_text(gateway_config(plan, settings), "soak.toml");
    ASSERT_TRUE(loaded.config) << loaded.error.text();
    const kvgate::Config& config = *loaded.config;
    kvgate::TagMap map;
    kvgate::TagMapError error;
    ASSERT_TRUE(map.build(config.tags, error));
    ASSERT_EQ(config.tags.size(), plan.tags.size());
    size_t elements = 0;
    for (size_t i = 0; i < plan.tags.size(); ++i) {
        const SoakTag& tag = plan.tags[i];
        const kvgate::TagLayout& layout = map.layout(i);
        EXPECT_EQ(config.tags[i].name, tag.name);
        EXPECT_EQ(config.tags[i].writable, tag.writable) << tag.name;
        EXPECT_EQ(layout.space == kvgate::Space::Coil, tag.space == Space::Coil) << tag.name;
        EXPECT_EQ(layout.first_register, tag.first_register) << tag.name;
        EXPECT_EQ(layout.registers, tag.count) << tag.name;
        EXPECT_EQ(tag.first_element, elements);
        elements += tag.count;
        for (uint32_t k = 0; k < tag.count; ++k) {
            kv::sim::Device device;
            uint32_t number = 0;
            plan.element_number(tag.first_element + k, &device, &number);
            EXPECT_EQ(device, tag.device);
            // kvgate numbers relays channel x 16 + bit, words by their number.
            const uint32_t linear = tag.space == Space::Coil ? number / 100 * 16 + number % 100 : number;
            EXPECT_EQ(layout.first_element + k, linear) << tag.name << " element " << k;
            EXPECT_EQ(plan.element_at(tag.space, tag.first_register + k),
                      static_cast<int64_t>(tag.first_element + k));
        }
    }
    EXPECT_EQ(elements, plan.elements);
    // The runs the readers read in cover only registers of tags.
    for (const RegisterRun& run : plan.runs) {
        for (uint32_t a = run.first; a < run.first + run.count; ++a) {
            EXPECT_GE(map.tag_at(run.space == Space::Coil ? kvgate::Space::Coil : kvgate::Space::Holding, a),
                      0);
        }
    }
    EXPECT_EQ(plan.element_at(Space::Holding, 65535), -1);
    // Each writer and the MQTT client own tags, and only writable ones.
    for (Owner owner : {Owner::ModbusWriter, Owner::Mqtt}) {
        const std::vector<size_t> owned = plan.owned_by(owner, 2);
        EXPECT_FALSE(owned.empty());
        for (size_t tag : owned) EXPECT_TRUE(plan.tags[tag].writable);
    }
    for (size_t tag : plan.owned_by(Owner::None)) EXPECT_FALSE(plan.tags[tag].writable);
}

TEST(SoakPlan, TheFirstMemoryHoldsTheReadOnlyValues) {
    const SoakPlan plan = make_plan(2, 300, 9);
    kv::sim::Memory memory;
    std::string error;
    ASSERT_TRUE(kv::sim::load_memory_text(initial_memory(plan), memory, &error)) << error;
    size_t nonzero = 0;
    for (size_t element = 0; element < plan.elements; ++element) {
        kv::sim::Device device;
        uint32_t number = 0;
        plan.element_number(element, &device, &number);
        uint32_t value = 0;
        ASSERT_TRUE(memory.peek(device, number, kv::sim::Field::Value, &value));
        EXPECT_EQ(value, plan.initial[element]);
        nonzero += value != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonzero, plan.owned_by(Owner::None).size() * 8) << "every read-only word is set";
}

TEST(SoakReport, EachFindingFailsTheRun) {
    SoakOutcome clean;
    clean.rss_settled_kb = 10000;
    clean.rss_end_kb = 11000;
    clean.fds_start = clean.fds_end = 11;
    clean.threads_start = clean.threads_end = 5;
    clean.stop_clean = true;
    clean.not_held_undetectable = 3;  // counted apart, never a finding
    EXPECT_TRUE(findings(clean).empty());
    struct Case {
        const char* what;
        void (*spoil)(SoakOutcome&);
    };
    const Case cases[] = {
        {"crash", [](SoakOutcome& o) { o.crashed = true; }},
        {"hang", [](SoakOutcome& o) { o.hung = true; }},
        {"stop", [](SoakOutcome& o) { o.stop_clean = false; }},
        {"lost write", [](SoakOutcome& o) { o.writes_lost = 1; }},
        {"value never held", [](SoakOutcome& o) { o.not_held_detectable = 1; }},
        {"set without result", [](SoakOutcome& o) { o.sets.strict_missing = 1; }},
        {"second result", [](SoakOutcome& o) { o.sets.strict_repeated = 1; }},
        {"read-only write", [](SoakOutcome& o) { o.fixed_writes_accepted = 1; }},
        {"stall", [](SoakOutcome& o) { o.stalls_late = 1; }},
        {"stale late", [](SoakOutcome& o) { o.stale_late = 1; }},
        {"MQTT stale late", [](SoakOutcome& o) { o.mqtt_stale_late = 1; }},
        {"no recovery", [](SoakOutcome& o) { o.not_recovered = 1; }},
        {"memory", [](SoakOutcome& o) { o.rss_end_kb = 14000; }},
        {"descriptors", [](SoakOutcome& o) { o.fds_end = 12; }},
        {"threads", [](SoakOutcome& o) { o.threads_end = 6; }},
        {"set-up", [](SoakOutcome& o) { o.setup_error = "no broker"; }},
    };
    for (const Case& c : cases) {
        SoakOutcome o = clean;
        c.spoil(o);
        EXPECT_EQ(findings(o).size(), 1u) << c.what;
    }
    // Under a sanitizer the resident set is not judged; the rest is.
    SoakOutcome grown = clean;
    grown.rss_end_kb = 100000;
    EXPECT_TRUE(findings(grown, false).empty());
    grown.fds_end = 12;
    EXPECT_EQ(findings(grown, false).size(), 1u);
}

}  // namespace
}  // namespace kvgatesoak
