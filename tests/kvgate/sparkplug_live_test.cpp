// kvgate as a Sparkplug B edge node, seen by the test's host application:
// kv-sim on a pseudo-terminal, a mosquitto broker and kvgate, on loopback.
// The host checks every message it gets against the rules (births before
// data, seq, aliases, bdSeq, QoS, no retain) while the steps run; each
// step then checks what it is about.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <thread>

#include "gateway_file.h"
#include "kv_sim_process.h"
#include "live_parts.h"
#include "scratch_dir.h"
#include "sparkplug_host.h"

namespace kvgate_live {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;
using kvpty::Milliseconds;
using Clock = std::chrono::steady_clock;

// An upper bound: waits end as soon as their condition holds, so only a failing step takes this
// long.
const Milliseconds wait_limit{10000};

// Memory the simulated controller starts with. The values are picked so that reading them with the
// wrong sign, width or word order shows in the text.
const char* const seeded_memory = R"(DM00100 = 1234 65436 7
DM00110.D = 1078530011
DM00120 = 65436
T0005 = 4242
MR01000.U = 0x0005
)";

// Sets no name, alias or datatype of its own, so each case decides exactly which fields its
// command has and which it lacks.
spb::Payload one_metric(const std::function<void(spb::Payload_Metric&)>& fill) {
    spb::Payload payload;
    payload.set_timestamp(1);
    fill(*payload.add_metrics());
    return payload;
}

// A missing metric gives a text that no expected value equals, so a comparison fails with a
// readable message.
std::string text_of(const SparkplugHost& host, const std::string& name) {
    const std::optional<HostMetric> metric = host.metric(name);
    return metric ? value_text(*metric) : "(no metric)";
}

// Waits until the host sees `name` with the value `text`.
bool sees(const SparkplugHost& host, const std::string& name, const std::string& text) {
    // Polls, because the condition given to SparkplugHost::wait() sees messages, not metrics, and
    // calling metric() from it would lock the host's mutex twice.
    const auto deadline = Clock::now() + wait_limit;
    while (Clock::now() < deadline) {
        if (text_of(host, name) == text) return true;
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return false;
}

// Reads 0 while the node metric is not known, so it can be called before the first birth.
uint32_t refusals(const SparkplugHost& host) {
    const std::optional<HostMetric> metric = host.node_metric("Gateway/Commands refused");
    return metric ? metric->last.int_value() : 0;
}

// Waits until the node's count of refused commands is `count`.
bool wait_refusals(const SparkplugHost& host, uint32_t count) {
    const auto deadline = Clock::now() + wait_limit;
    while (refusals(host) < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(Milliseconds(20));
    }
    // More than `count` is accepted as well; a caller that needs the exact number has to compare
    // it itself.
    return refusals(host) >= count;
}

std::string last_refusal(const SparkplugHost& host) {
    const std::optional<HostMetric> metric = host.node_metric("Gateway/Last refusal");
    return metric ? metric->last.string_value() : "";
}

// One text of all the lines, so that a comparison with "" prints every violation when it fails.
std::string violations(const SparkplugHost& host) {
    std::string text;
    for (const std::string& line : host.violations()) text += line + "\n";
    return text;
}

// A step of a test: what it does, then what it checks of the host's
// messages from the `from`th on (those that came after it began).
struct HostStep {
    const char* what;
    std::function<void()> act;
    std::function<void(size_t from)> check;
};

// Each test gets its own controller, broker and observing host. The host is subscribed before a
// test starts kvgate, so it sees the stream from the first NBIRTH on and its checks can begin with
// a known state.
class KvgateSparkplugLive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(sim_->start(seeded_memory, {"--link", link_})) << sim_->error();
        ASSERT_TRUE(broker_.start());
        // Without a host id it is only an observer and publishes no STATE, so it does not count as
        // a primary host.
        ASSERT_TRUE(host_.connect(broker_.port()));
    }

    // `extra`: more lines of [sparkplug].
    bool start_gateway(const std::string& extra = "") {
        // May be called again after kvgate has ended: the link, the Modbus port and the broker's
        // port stay the same, so the new process takes the place of the old one.
        GatewayFile file(link_, modbus_);
        // A short timeout without retries, so that a controller that has gone is noticed well
        // within the limits of the steps.
        file.timeout_ms = 300;
        file.retries = 0;
        file.figures_base = std::nullopt;
        file.sparkplug = broker_.port();
        file.reconnect_max_s = 1;
        file.sparkplug_extra = extra;
        // Five tags for five datatypes: an unsigned array, a float, a signed word, a timer and a
        // bit array. Flow and timer are left without writable(), which the test of refused writes
        // relies on.
        file.tags = {Tag("level", "DM100").count(3).at(0).writable(),
                     Tag("flow", "DM110").format("float").at(10),
                     Tag("offset", "DM120").format("signed").at(12).writable(), Tag("timer", "T5").at(20),
                     Tag("pumps", "MR1000").format("bit").count(4).at(0).writable()};
        return gateway_.start(file.text(), modbus_);
    }

    // Takes `steps` in turn, then stops kvgate: a clean stop, and no message
    // the host got broke the rules.
    void run(const std::vector<HostStep>& steps) {
        for (const HostStep& step : steps) {
            SCOPED_TRACE(step.what);
            // Taken before the step acts, so that a message which arrives while it is still acting
            // is counted as well.
            const size_t from = host_.size();
            step.act();
            // Runs even if the act failed: an ASSERT inside the lambda returns from the lambda
            // only.
            step.check(from);
        }
        EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
        // Covers everything since the fixture connected, also messages that no step looked at.
        EXPECT_EQ(violations(host_), "");
    }

    // Members are made in this order and destroyed in reverse. The directory goes first because
    // the link, the processes and the broker use its path.
    kvpty::ScratchDir scratch_;
    std::string link_ = scratch_.file("kv1000");
    std::unique_ptr<kvpty::KvSimProcess> sim_ = std::make_unique<kvpty::KvSimProcess>(scratch_.path());
    Broker broker_{scratch_.path(), free_port()};
    uint16_t modbus_ = free_port();
    Gateway gateway_{scratch_.path()};
    SparkplugHost host_{"plant", "kv1", "line1"};
};

// The steps build on each other: each one finds the values the steps before it wrote, and the
// memory saved at the end must show the accepted writes and nothing of the refused ones.
TEST_F(KvgateSparkplugLive, AHostDiscoversEveryTagFollowsItsValuesAndWritesOnlyWhatFits) {
    ASSERT_TRUE(start_gateway()) << gateway_.log();
    // The device birth follows the node birth, and the host updates its maps before it stores a
    // message, so both sets of metrics can be read from here on.
    ASSERT_TRUE(host_.wait_for("DBIRTH", 0, wait_limit)) << gateway_.log();

    // Every tag, with its type, its value as kv-sim holds it, its address
    // and whether it may be written.
    struct Born {
        const char* name;
        spb::DataType type;
        const char* value;
        const char* address;
        const char* writable;
    };
    // The expected values follow from the seeded memory: 1078530011 is the bit pattern of
    // 3.1415927, 65436 - 65536 = -100, and 0x0005 has bits 0 and 2 set, which gives "1 0 1 0" from
    // the lowest bit up.
    const Born born[] = {{"level", spb::UInt16Array, "1234 65436 7", "DM100", "true"},
                         {"flow", spb::Float, "3.1415927", "DM110", "false"},
                         {"offset", spb::Int16, "-100", "DM120", "true"},
                         {"timer", spb::UInt32, "4242", "T5", "false"},
                         {"pumps", spb::BooleanArray, "1 0 1 0", "MR1000", "true"}};
    // Equal sizes, together with the lookups below, mean that the device has no metric besides
    // these.
    EXPECT_EQ(host_.device_metrics().size(), std::size(born));
    for (const Born& tag : born) {
        const std::optional<HostMetric> metric = host_.metric(tag.name);
        ASSERT_TRUE(metric) << tag.name;
        EXPECT_EQ(metric->datatype, static_cast<uint32_t>(tag.type)) << tag.name;
        EXPECT_EQ(value_text(*metric), tag.value) << tag.name;
        EXPECT_EQ(metric->properties.at("address"), tag.address) << tag.name;
        EXPECT_EQ(metric->properties.at("writable"), tag.writable) << tag.name;
    }
    // Kept for the rebirth step, which must not start a new session.
    const uint64_t bdseq = host_.birth_bdseq();

    struct Step {
        std::string what;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The aliases are the node's choice, so they are read from the birth and not assumed.
    const uint64_t level_alias = host_.metric("level")->alias;
    const uint64_t pumps_alias = host_.metric("pumps")->alias;
    const uint64_t offset_alias = host_.metric("offset")->alias;
    // The total the node should report by now. It grows in the checks, so it follows the order in
    // which the steps run and not the order in which the table is built.
    uint32_t refused = 0;
    // A command that must change nothing: counted, with its reason.
    const auto refusal = [&](const char* type, const std::string& payload, const std::string& reason) {
        // type, payload and reason are captured by value, because the step runs long after this
        // call has returned; the counter and the fixture are shared by reference.
        return Step{"refused: " + reason,
                    [&, type, payload] {
                        ASSERT_TRUE(host_.publish_raw(std::string("spBv1.0/plant/") + type + "/kv1" +
                                                          (std::string(type) == "DCMD" ? "/line1" : ""),
                                                      payload));
                    },
                    [&, reason] {
                        ++refused;
                        const auto deadline = Clock::now() + wait_limit;
                        // Waits for at least the expected total; the comparison for equality after
                        // it also fails if one command was counted twice.
                        while (refusals(host_) < refused && Clock::now() < deadline) {
                            std::this_thread::sleep_for(Milliseconds(20));
                        }
                        EXPECT_EQ(refusals(host_), refused) << gateway_.log();
                        // `reason` is only a part of the text, so the rest of the wording may
                        // change.
                        EXPECT_NE(last_refusal(host_).find(reason), std::string::npos) << last_refusal(host_);
                    }};
    };
    const std::string write_offset = one_metric([](spb::Payload_Metric& m) {
                                         m.set_name("offset");
                                         m.set_datatype(spb::Int16);
                                         // int_value is unsigned, so -5 goes out as 4294967291.
                                         // Its low 16 bits are 65531, which is -5 again as an
                                         // Int16.
                                         m.set_int_value(static_cast<uint32_t>(-5));
                                     }).SerializeAsString();
    const Step steps[] = {
        {"a value changed on the controller comes in DDATA, by alias, alone",
         [&] { ASSERT_EQ(mbpoll_write(scratch_.path(), modbus_, 4, 1, {"4321"}).exit_code, 0); },
         [&] {
             // Only the second of the three words was written; the first and third must keep their
             // seeded values.
             EXPECT_TRUE(sees(host_, "level", "1234 4321 7")) << text_of(host_, "level");
             const std::optional<SparkplugMessage> data = host_.last("DDATA");
             ASSERT_TRUE(data);
             // One metric: the tags that did not change are not sent again.
             ASSERT_EQ(data->payload.metrics_size(), 1);
             EXPECT_EQ(data->payload.metrics(0).alias(), level_alias);
             EXPECT_FALSE(data->payload.metrics(0).has_name());
         }},
        {"a DCMD by name writes a signed value, read back in DDATA",
         [&] { ASSERT_TRUE(host_.publish_raw("spBv1.0/plant/DCMD/kv1/line1", write_offset)); },
         [&] { EXPECT_TRUE(sees(host_, "offset", "-5")) << text_of(host_, "offset") << gateway_.log(); }},
        {"a DCMD by alias writes a bit array",
         [&] {
             ASSERT_TRUE(host_.device_command(one_metric([&](spb::Payload_Metric& m) {
                 m.set_alias(pumps_alias);
                 // The length is given because the bytes contain zeros. The count is 4, and 0x60
                 // is 0110 0000, so the bits from the highest down are 0 1 1 0.
                 m.set_bytes_value(std::string("\x04\x00\x00\x00\x60", 5));
             })));
         },
         [&] { EXPECT_TRUE(sees(host_, "pumps", "0 1 1 0")) << text_of(host_, "pumps"); }},
        refusal("DCMD", write_offset.substr(0, write_offset.size() - 2), "not a Sparkplug B payload"),
        refusal("DCMD", std::string("\x0A\xFF\xFF\xFF\xFF\x0F", 6), "not a Sparkplug B payload"),
        refusal("DCMD", one_metric([&](spb::Payload_Metric& m) {
                            m.set_alias(offset_alias);
                            // The tag exists and is writable; only the kind of value is wrong,
                            // since an Int16 travels in int_value.
                            m.set_float_value(2.5f);
                        }).SerializeAsString(),
                "takes int_value, the command has float_value"),
        refusal("DCMD", one_metric([](spb::Payload_Metric& m) {
                            m.set_alias(999);
                            m.set_int_value(1);
                        }).SerializeAsString(),
                "alias 999 is no metric of device line1"),
        refusal("DCMD", one_metric([&](spb::Payload_Metric& m) {
                            // This size and the 300000 bytes of the next case are refused with
                            // different reasons, so both are tried.
                            m.set_alias(level_alias);
                            m.set_bytes_value(std::string(100000, '\x01'));
                        }).SerializeAsString(),
                "the command has 100000 bytes"),
        refusal("DCMD", one_metric([](spb::Payload_Metric& m) {
                            m.set_name("level");
                            m.set_bytes_value(std::string(300000, '\x01'));
                        }).SerializeAsString(),
                "bytes is over"),
        refusal("DCMD", one_metric([](spb::Payload_Metric& m) {
                            m.set_name("flow");
                            // The right kind of value for a float, so that only the missing write
                            // permission can be the reason.
                            m.set_float_value(1.0f);
                        }).SerializeAsString(),
                "metric flow is not writable"),
        refusal("DCMD", one_metric([](spb::Payload_Metric& m) {
                            m.set_name("offset");
                            // Fits into int_value but not into an Int16, which ends at 32767.
                            m.set_int_value(70000);
                        }).SerializeAsString(),
                "out of range"),
        refusal("NCMD", "\x12\x05\x0a", "NCMD: the payload is not a Sparkplug B payload"),
        {"an NCMD rebirth gives NBIRTH (seq 0, the same bdSeq) and DBIRTH with the values now",
         [&] {
             ASSERT_TRUE(host_.node_command(one_metric([](spb::Payload_Metric& m) {
                 m.set_name("Node Control/Rebirth");
                 m.set_boolean_value(true);
             })));
         },
         [&, births = host_.count("DBIRTH")] {
             // `births` was counted when the table was built, before the first step ran. The wait
             // looks from message 0 on, so it needs one more than that.
             EXPECT_TRUE(host_.wait_for("DBIRTH", 0, wait_limit, births + 1));
             EXPECT_EQ(host_.last("NBIRTH")->payload.seq(), 0u);
             // A rebirth on request repeats the births within the same session; bdSeq changes only
             // with a new connection to the broker.
             EXPECT_EQ(host_.birth_bdseq(), bdseq);
             EXPECT_EQ(text_of(host_, "level"), "1234 4321 7");
             EXPECT_EQ(text_of(host_, "offset"), "-5");
         }},
        {"seq wraps after 255 and counts on",
         [&] {
             // Each refusal is an NDATA: 300 of them take seq round.
             const std::string unknown = one_metric([](spb::Payload_Metric& m) {
                                             m.set_name("Node Control/Nothing");
                                             m.set_boolean_value(true);
                                         }).SerializeAsString();
             // More than 256 messages, so seq passes 255 wherever it stood when the step began.
             for (int i = 0; i < 300; ++i) ASSERT_TRUE(host_.publish_raw("spBv1.0/plant/NCMD/kv1", unknown));
         },
         [&] {
             // Keeps the running total right for the 300 commands sent without the helper.
             refused += 300;
             EXPECT_TRUE(wait_refusals(host_, refused));
             bool wrapped = false;
             uint64_t previous = 0;  // NBIRTH's
             for (const SparkplugMessage& message : host_.messages()) {
                 // Only a 0 directly after a 255 counts, so the 0 of the requested rebirth is not
                 // taken for the wrap unless it follows 255.
                 wrapped = wrapped || (previous == 255u && message.payload.seq() == 0);
                 previous = message.payload.seq();
             }
             EXPECT_TRUE(wrapped);
         }},
    };
    // The steps run strictly in this order, and all of them run even if one fails.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        step.check();
    }

    // A clean stop: NDEATH with the birth's bdSeq.
    const size_t before = host_.size();
    EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
    EXPECT_TRUE(host_.wait_for("NDEATH", before, wait_limit));
    EXPECT_FALSE(host_.node_online());
    EXPECT_EQ(violations(host_), "");
    // Nothing of the node's is retained by the broker.
    EXPECT_TRUE(mqtt_take(scratch_.path(), broker_.port(), "spBv1.0/#", 1, Milliseconds(1000)).empty());
    // The writes reached the controller; the refused ones did not.
    ASSERT_EQ(sim_->stop(), 0);
    const std::string memory = sim_->saved_memory();
    EXPECT_NE(memory.find("DM00100 = 1234 4321 7\n"), std::string::npos) << memory;
    // The float was never written and has to be intact. Its 32 bits, 0x40490FDB, are saved as two
    // words, the low one first: 0x0FDB = 4059 and 0x4049 = 16457.
    EXPECT_NE(memory.find("DM00110 = 4059 16457\n"), std::string::npos) << memory;
    // -5 as an unsigned word: 65536 - 5.
    EXPECT_NE(memory.find("DM00120 = 65531\n"), std::string::npos) << memory;
    // The pattern 0 1 1 0 from the lowest bit up: 2 + 4 = 6.
    EXPECT_NE(memory.find("MR01000.U = 6\n"), std::string::npos) << memory;
}

// Takes away the controller, then the broker, then kvgate itself, and brings each back before the
// next one goes, so every step starts with node and device online, except the last, which starts
// after the kill.
TEST_F(KvgateSparkplugLive, DeathsAndBirthsFollowTheControllerTheBrokerAndACrash) {
    ASSERT_TRUE(start_gateway()) << gateway_.log();
    ASSERT_TRUE(host_.wait_for("DBIRTH", 0, wait_limit)) << gateway_.log();
    // Later steps compare with this number, so it does not matter which one kvgate starts with.
    const uint64_t first_bdseq = host_.birth_bdseq();

    const std::vector<HostStep> steps = {
        {"kv-sim goes: DDEATH", [&] { ASSERT_EQ(sim_->stop(), 0); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("DDEATH", from, wait_limit)) << gateway_.log();
             EXPECT_FALSE(host_.device_online());
             // Losing the controller ends the device's session only; the node still has its broker
             // connection.
             EXPECT_TRUE(host_.node_online());
         }},
        {"kv-sim is back with other values: DBIRTH with them",
         [&] {
             // The old process object is replaced, but the link is the same, so the running kvgate
             // finds the new controller without a restart.
             sim_ = std::make_unique<kvpty::KvSimProcess>(scratch_.path());
             ASSERT_TRUE(sim_->start("DM00100 = 555 1 2\n", {"--link", link_})) << sim_->error();
         },
         [&](size_t from) {
             // Longer than the usual limit, because kvgate first has to find out that the
             // controller answers again.
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, Milliseconds(20000))) << gateway_.log();
             EXPECT_TRUE(sees(host_, "level", "555 1 2"));
         }},
        {"the broker restarts: NBIRTH with the next bdSeq",
         [&] {
             // The observer loses its connection here as well. It reconnects by itself, asks for a
             // rebirth and leaves messages unchecked until the NBIRTH.
             broker_.stop();
             ASSERT_TRUE(broker_.start());
         },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, Milliseconds(15000))) << gateway_.log();
             // One more than the first: a new broker connection is a new session, while a rebirth
             // asked for by the observer keeps the number.
             EXPECT_EQ(host_.birth_bdseq(), first_bdseq + 1);
         }},
        {"kill -9: the broker publishes the will, NDEATH with the NBIRTH's bdSeq", [&] { gateway_.kill(); },
         [&](size_t from) {
             // A killed process cannot send anything, so this message can only be the will it left
             // with the broker when it connected.
             EXPECT_TRUE(host_.wait_for("NDEATH", from, wait_limit));
             const std::optional<SparkplugMessage> death = host_.last("NDEATH");
             ASSERT_TRUE(death);
             ASSERT_EQ(death->payload.metrics_size(), 1);
             EXPECT_EQ(death->payload.metrics(0).name(), "bdSeq");
             // Still the number of the session after the broker's restart, since the will was
             // fixed when that session began.
             EXPECT_EQ(death->payload.metrics(0).long_value(), first_bdseq + 1);
             EXPECT_FALSE(host_.node_online());
         }},
        {"a new kvgate is born again", [&] { ASSERT_TRUE(start_gateway()) << gateway_.log(); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, wait_limit)) << gateway_.log();
             EXPECT_TRUE(host_.node_online() && host_.device_online());
         }},
    };
    // The gateway_ that run() stops is the one the last step started.
    run(steps);
}

// Two hosts take part: `scada`, whose STATE kvgate follows, and the observer host_, which sees
// what kvgate does about it.
TEST_F(KvgateSparkplugLive, APrimaryHostIsWaitedForAndFollowedWhenItGoesAndComesBack) {
    ASSERT_TRUE(start_gateway("primary_host_id = \"scada\"\n")) << gateway_.log();
    // The observer (host_) sees no birth while the primary host is not there.
    std::this_thread::sleep_for(Milliseconds(1500));
    // That nothing comes cannot be waited for, so the test sleeps and then looks. Not one message
    // is allowed, neither births nor deaths.
    EXPECT_EQ(host_.size(), 0u) << gateway_.log();

    // Follows the same node, but its violations are not looked at; run() reads only those of
    // host_.
    SparkplugHost scada("plant", "kv1", "line1");
    // Set by the first step and read by the later ones, which is why the lambdas capture it by
    // reference.
    uint64_t bdseq = 0;
    const std::vector<HostStep> steps = {
        {"the host comes online: NBIRTH and DBIRTH",
         [&] { ASSERT_TRUE(scada.connect(broker_.port(), "scada")); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, wait_limit)) << gateway_.log();
             bdseq = host_.birth_bdseq();
         }},
        {"the host says it is offline: NDEATH, and no birth until it is back", [&] { scada.go_offline(); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("NDEATH", from, wait_limit)) << gateway_.log();
             EXPECT_EQ(host_.last("NDEATH")->payload.metrics(0).long_value(), bdseq);
             std::this_thread::sleep_for(Milliseconds(1000));
             // Counted over the whole test: the one NBIRTH is that of the first step. The sleep
             // before it gives a wrong birth time to arrive.
             EXPECT_EQ(host_.count("NBIRTH"), 1u);
         }},
        {"the host is online again: births of a new session",
         [&] { ASSERT_TRUE(scada.connect(broker_.port(), "scada")); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, wait_limit)) << gateway_.log();
             // The number goes up by one for each session: this is the second, and the one after
             // the lost connection is the third, at bdseq + 2.
             EXPECT_EQ(host_.birth_bdseq(), bdseq + 1);
         }},
        {"the host's connection dies: its will says offline, NDEATH; it reconnects: births",
         [&] { scada.drop_connection(); },
         [&](size_t from) {
             EXPECT_TRUE(host_.wait_for("NDEATH", from, wait_limit)) << gateway_.log();
             // Both waits look from the same point, since the birth may already be there when the
             // first one returns. The limit leaves time for `scada` to reconnect and announce
             // itself again.
             EXPECT_TRUE(host_.wait_for("DBIRTH", from, Milliseconds(15000))) << gateway_.log();
             EXPECT_EQ(host_.birth_bdseq(), bdseq + 2);
         }},
    };
    run(steps);
}

}  // namespace
}  // namespace kvgate_live
