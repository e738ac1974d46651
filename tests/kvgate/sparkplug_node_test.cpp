// The edge node's rules, driven without a broker: a link that keeps what
// the node publishes, a write queue that keeps what it asks for, and time
// passed in by the test.
#include "sparkplug_node.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tag_fixture.h"

namespace kvgate {
namespace {

// The defaults, qos -1 and retain true, are values the tests do not expect, so a member that
// publish() left unfilled would show.
struct Sent {
    std::string topic;
    std::string type;  // NBIRTH, DDATA ...
    spb::Payload payload;
    int qos = -1;
    bool retain = true;
};

// Nothing here calls the node back. A test plays the broker itself, and since reconnect() only
// counts, it also has to call disconnected() and connect() to start a new session.
class RecordingLink : public SparkplugLink {
  public:
    void publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
        Sent sent;
        sent.topic = topic;
        // This is the second slash, the one after the group. In spBv1.0/plant/DDATA/kv1/line1 it
        // is at 13 and the next one at 19, so the type is the 5 characters from 14. Node and
        // device topics work alike, as the type comes before the node's name in both.
        const size_t first = topic.find('/', topic.find('/') + 1);
        sent.type = topic.substr(first + 1, topic.find('/', first + 1) - first - 1);
        // Parsed on the spot, so a broken payload fails here with its topic and not later in some
        // field check.
        EXPECT_TRUE(sent.payload.ParseFromString(payload)) << topic;
        sent.qos = qos;
        sent.retain = retain;
        sent_.push_back(sent);
    }
    // Keyed by topic: subscribing again after a reconnect overwrites the entry.
    void subscribe(const std::string& topic, int qos) override { subscriptions_[topic] = qos; }
    void reconnect() override { ++reconnects_; }

    // What was published since the last call.
    std::vector<Sent> take() {
        // The swap empties sent_ and the copy keeps publishing order, so take() can be called
        // between steps without losing the history that all() returns.
        std::vector<Sent> taken;
        taken.swap(sent_);
        all_.insert(all_.end(), taken.begin(), taken.end());
        return taken;
    }
    // Drains the link like take(); the payloads can then be reached only through all().
    std::vector<std::string> types() {
        std::vector<std::string> names;
        for (const Sent& sent : take()) names.push_back(sent.type);
        return names;
    }
    // Takes first, so that pending messages are in the history too. The next take() starts after
    // them.
    const std::vector<Sent>& all() {
        take();
        return all_;
    }

    std::map<std::string, int> subscriptions_;
    int reconnects_ = 0;

  private:
    std::vector<Sent> sent_;
    std::vector<Sent> all_;
};

class RecordingWrites : public SparkplugWrites {
  public:
    // Records the request before answering, so a write refused through accept_ still appears in
    // writes_.
    bool write(size_t tag, std::vector<uint16_t> registers) override {
        writes_.emplace_back(tag, std::move(registers));
        return accept_;
    }
    std::vector<std::pair<size_t, std::vector<uint16_t>>> writes_;
    bool accept_ = true;
};

// Gives the first match or null, as a pointer into payload that lasts no longer than payload does.
// DDATA metrics carry no name and have to be looked up with find_alias().
const spb::Payload_Metric* find_metric(const spb::Payload& payload, const std::string& name) {
    for (const spb::Payload_Metric& metric : payload.metrics()) {
        if (metric.name() == name) return &metric;
    }
    return nullptr;
}
// An unset alias reads as 0, so a search for 0 would also match metrics without one.
const spb::Payload_Metric* find_alias(const spb::Payload& payload, uint64_t alias) {
    for (const spb::Payload_Metric& metric : payload.metrics()) {
        if (metric.alias() == alias) return &metric;
    }
    return nullptr;
}

// Times are passed in as t0 plus milliseconds, so no test waits or depends on the machine's clock.
constexpr int64_t t0 = 1798131807000;  // ms UTC

// Tag 0: three words, writable; 1: a float; 2: a signed word, writable;
// 3: four bits, writable.
class KvgateSparkplugNode : public ::testing::Test {
  protected:
    // The order of the tags gives their indexes, and a tag's alias is device_alias_base plus its
    // index: level is 100, pumps 103.
    KvgateSparkplugNode()
        : tags_(tag_text("level", "DM100", 0, 100, "count = 3\nwritable = true") +
                tag_text("flow", "DM110", 10, 100, "format = \"float\"") +
                tag_text("offset", "DM120", 20, 100, "format = \"signed\"\nwritable = true") +
                tag_text("pumps", "MR1000", 0, 100, "format = \"bit\"\ncount = 4\nwritable = true")) {
        config_.enabled = true;
        config_.group_id = "plant";
        config_.edge_node_id = "kv1";
        config_.device_id = "line1";
        // Ten seconds. The tests that keep this setting go no further than 2.1 s past t0, so no
        // periodic NDATA slips between the messages they count.
        config_.figures_s = 10;
    }

    // Builds the node on first use and not in the constructor, so that a test can still set
    // figures_s or primary_host_id. Do that before the first call of node(), connect(), read() or
    // command().
    SparkplugNode& node() {
        if (!node_) {
            node_.emplace(config_, tags_.config.tags, tags_.map, figures_, link_, writes_);
        }
        return *node_;
    }

    // Follows the order of a real connection: the will travels inside MQTT's CONNECT packet, so it
    // is asked for before the broker's answer is reported, and only then is the node told that it
    // is connected.
    void connect(int64_t now) {
        node().will_payload(now);
        node().connect_answered();
        node().connected(now);
    }

    void read(size_t tag, std::vector<uint16_t> registers, int64_t when) {
        node().update(tag, SparkplugReading{true, std::move(registers), when});
    }
    void fail(size_t tag) { node().update(tag, SparkplugReading{false, {}, 0}); }
    // Every tag read with its seeded value.
    void read_all(int64_t when) {
        // 65436 is 0xFF9C, the same bits that offset gets below: a large number in this unsigned
        // tag, -100 in the signed one.
        read(0, {1234, 65436, 7}, when);
        read(1, {0x0FDB, 0x4049}, when);
        read(2, {0xFF9C}, when);
        read(3, {1, 0, 1, 0}, when);
    }

    void command(const char* type, const spb::Payload& payload, int64_t now) {
        // Compared as std::string, because comparing two char pointers would compare addresses.
        const bool device = std::string(type) == "DCMD";
        node().message(node().topic(type, device), payload.SerializeAsString(), now);
    }
    // Names the metric by alias or by name, not both, so that the two lookups are tested apart.
    // With value false it is a well-formed command that must do nothing.
    static spb::Payload rebirth(bool by_alias, bool value = true) {
        spb::Payload payload;
        spb::Payload_Metric& metric = *payload.add_metrics();
        if (by_alias) {
            metric.set_alias(AliasRebirth);
        } else {
            metric.set_name("Node Control/Rebirth");
        }
        metric.set_boolean_value(value);
        return payload;
    }

    SparkplugConfig config_;
    TagFixture tags_;
    GatewayFigures figures_;
    RecordingLink link_;
    RecordingWrites writes_;
    // Declared last because the node is built from the members above. Members are destroyed in
    // reverse order, so the node goes while they still exist.
    std::optional<SparkplugNode> node_;
};

TEST_F(KvgateSparkplugNode, NodeBirthThenDeviceBirthWithEveryTagTypedThenDataByException) {
    connect(t0);
    // Comparing the whole map also shows that no STATE topic is subscribed when no primary host is
    // set.
    EXPECT_EQ(link_.subscriptions_, (std::map<std::string, int>{{"spBv1.0/plant/NCMD/kv1", 1},
                                                                {"spBv1.0/plant/DCMD/kv1/line1", 1}}));
    // Nothing read yet: the node is born, the device waits.
    std::vector<Sent> sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "spBv1.0/plant/NBIRTH/kv1");
    const spb::Payload& nbirth = sent[0].payload;
    EXPECT_EQ(nbirth.seq(), 0u);
    EXPECT_EQ(nbirth.timestamp(), static_cast<uint64_t>(t0));
    ASSERT_NE(find_metric(nbirth, "bdSeq"), nullptr);
    EXPECT_EQ(find_metric(nbirth, "bdSeq")->datatype(), static_cast<uint32_t>(spb::Int64));
    EXPECT_EQ(find_metric(nbirth, "bdSeq")->long_value(), 0u);
    const spb::Payload_Metric* rebirth_metric = find_metric(nbirth, "Node Control/Rebirth");
    ASSERT_NE(rebirth_metric, nullptr);
    EXPECT_EQ(rebirth_metric->datatype(), static_cast<uint32_t>(spb::Boolean));
    // An unset boolean reads as false too, so has_boolean_value() is needed to show that the birth
    // carries the value.
    EXPECT_TRUE(rebirth_metric->has_boolean_value() && !rebirth_metric->boolean_value());
    ASSERT_NE(find_metric(nbirth, "Gateway/Commands refused"), nullptr);
    // No tag has been read yet, so all four count as stale.
    EXPECT_EQ(find_metric(nbirth, "Gateway/Stale tags")->int_value(), 4u);

    // Read at 40 and flushed at 50, so the metric timestamps checked below can only be the
    // reading's.
    read_all(t0 + 40);
    node().flush(t0 + 50);
    sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "spBv1.0/plant/DBIRTH/kv1/line1");
    const spb::Payload& dbirth = sent[0].payload;
    // Node and device messages share one counter: NBIRTH took 0.
    EXPECT_EQ(dbirth.seq(), 1u);
    struct Expected {
        const char* name;
        spb::DataType type;
        const char* address;
        bool writable;
    };
    const Expected expected[] = {{"level", spb::UInt16Array, "DM100", true},
                                 {"flow", spb::Float, "DM110", false},
                                 {"offset", spb::Int16, "DM120", true},
                                 {"pumps", spb::BooleanArray, "MR1000", true}};
    ASSERT_EQ(dbirth.metrics_size(), 4);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const spb::Payload_Metric& metric = dbirth.metrics(static_cast<int>(i));
        EXPECT_EQ(metric.name(), expected[i].name);
        EXPECT_EQ(metric.alias(), device_alias_base + i);
        EXPECT_EQ(metric.datatype(), static_cast<uint32_t>(expected[i].type)) << metric.name();
        EXPECT_EQ(metric.timestamp(), static_cast<uint64_t>(t0 + 40)) << "the reading's time";
        EXPECT_FALSE(metric.is_null());
        const spb::Payload_PropertySet& properties = metric.properties();
        ASSERT_EQ(properties.keys_size(), 3);
        EXPECT_EQ(properties.keys(0), "address");
        EXPECT_EQ(properties.values(0).string_value(), expected[i].address);
        EXPECT_EQ(properties.keys(2), "writable");
        EXPECT_EQ(properties.values(2).type(), static_cast<uint32_t>(spb::Boolean));
        EXPECT_EQ(properties.values(2).boolean_value(), expected[i].writable);
    }
    EXPECT_FLOAT_EQ(dbirth.metrics(1).float_value(), 3.14159274f);
    EXPECT_EQ(dbirth.metrics(2).int_value(), 0xFF9Cu);

    // The same values read again are no news; a change is, by alias alone.
    read_all(t0 + 140);
    // Only the times of the readings differ, and a newer time alone sends nothing.
    node().flush(t0 + 150);
    EXPECT_TRUE(link_.take().empty());
    read_all(t0 + 240);
    // Replaces the value read_all() has just given tag 2. With no flush in between, the last
    // reading is the one sent.
    read(2, {5}, t0 + 240);
    node().flush(t0 + 250);
    sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "spBv1.0/plant/DDATA/kv1/line1");
    ASSERT_EQ(sent[0].payload.metrics_size(), 1);
    const spb::Payload_Metric& changed = sent[0].payload.metrics(0);
    EXPECT_EQ(changed.alias(), device_alias_base + 2);
    // The host got name and type with the DBIRTH and knows the metric by its alias, so DDATA
    // leaves both out.
    EXPECT_FALSE(changed.has_name());
    EXPECT_FALSE(changed.has_datatype());
    EXPECT_EQ(changed.int_value(), 5u);
    EXPECT_EQ(changed.timestamp(), static_cast<uint64_t>(t0 + 240));
    // The flush that sent nothing used up no number.
    EXPECT_EQ(sent[0].payload.seq(), 2u);
}

TEST_F(KvgateSparkplugNode, TheDeviceDiesWhenNothingIsGoodAndIsBornAgainWhenTheLineIsBack) {
    connect(t0);
    read_all(t0);
    node().flush(t0);
    EXPECT_EQ(link_.types(), (std::vector<std::string>{"NBIRTH", "DBIRTH"}));

    // One tag goes stale among good ones: that metric turns null.
    fail(1);
    // Three tags are still good, so the device stays alive and only the change is sent.
    node().flush(t0 + 100);
    std::vector<Sent> sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "DDATA");
    ASSERT_EQ(sent[0].payload.metrics_size(), 1);
    EXPECT_EQ(sent[0].payload.metrics(0).alias(), device_alias_base + 1);
    EXPECT_TRUE(sent[0].payload.metrics(0).is_null());
    // A null is is_null without any value member; the old value is not repeated.
    EXPECT_EQ(sent[0].payload.metrics(0).value_case(), spb::Payload_Metric::VALUE_NOT_SET);

    // All of them: the line gives nothing, the device is dead.
    for (size_t tag = 0; tag < 4; ++tag) fail(tag);
    node().flush(t0 + 200);
    sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "spBv1.0/plant/DDEATH/kv1/line1");
    EXPECT_EQ(sent[0].payload.metrics_size(), 0);
    node().flush(t0 + 300);
    EXPECT_TRUE(link_.take().empty());

    // Back: one tag read, the rest not yet. DBIRTH waits for them a while,
    // and goes with nulls when they do not come.
    read(0, {1, 2, 3}, t0 + 400);
    node().flush(t0 + 400);
    // The wait runs from t0 + 400, where the first good reading came. One millisecond short of
    // birth_settle_ms is too early; the exact end is enough.
    node().flush(t0 + 400 + birth_settle_ms - 1);
    EXPECT_TRUE(link_.take().empty());
    node().flush(t0 + 400 + birth_settle_ms);
    sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "DBIRTH");
    EXPECT_FALSE(sent[0].payload.metrics(0).is_null());
    // Even as a null the metric has its name and datatype in the birth, since the DDATA that later
    // brings its value will have neither.
    EXPECT_TRUE(sent[0].payload.metrics(1).is_null());
    EXPECT_EQ(sent[0].payload.metrics(1).name(), "flow");
    EXPECT_EQ(sent[0].payload.metrics(1).datatype(), static_cast<uint32_t>(spb::Float));

    // Dead again, then every tag comes back at once: DBIRTH without waiting.
    for (size_t tag = 0; tag < 4; ++tag) fail(tag);
    node().flush(t0 + 2000);
    read_all(t0 + 2100);
    // No tag is missing, so this first flush already gives the birth.
    node().flush(t0 + 2100);
    EXPECT_EQ(link_.types(), (std::vector<std::string>{"DDEATH", "DBIRTH"}));
}

TEST_F(KvgateSparkplugNode, SeqCountsEveryMessageAfterNodeBirthAndWrapsAfter255) {
    config_.figures_s = 0;
    connect(t0);
    read_all(t0);
    node().flush(t0);
    // Tag 2 starts at 0xFF9C and then takes 0 to 299, so every step is a change and gives one
    // DDATA.
    for (uint16_t value = 0; value < 300; ++value) {
        read(2, {value}, t0 + value);
        node().flush(t0 + value);
        // True for 0, 97, 194 and 291, which makes four deaths and four births. With the two
        // opening births and 300 DDATA that is 310 messages, enough to pass 255.
        if (value % 97 == 0) {
            // A death and birth of the device on the way count as well.
            for (size_t tag = 0; tag < 4; ++tag) fail(tag);
            node().flush(t0 + value);
            read_all(t0 + value);
            // read_all() put 0xFF9C back into tag 2; the loop's value is set again so that the
            // DBIRTH carries it.
            read(2, {value}, t0 + value);
            node().flush(t0 + value);
        }
    }
    const std::vector<Sent>& all = link_.all();
    ASSERT_GT(all.size(), 300u);
    EXPECT_EQ(all[0].type, "NBIRTH");
    for (size_t i = 0; i < all.size(); ++i) {
        // Message 255 has seq 255 and message 256 starts again at 0, whatever its type.
        EXPECT_EQ(all[i].payload.seq(), i % 256) << i << " " << all[i].type;
    }
    // A rebirth starts over at 0.
    command("NCMD", rebirth(false), t0 + 1000);
    // all() has drained the link, so this holds only what the rebirth sent. No flush was needed:
    // message() publishes both births itself.
    const std::vector<Sent> again = link_.take();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].type, "NBIRTH");
    EXPECT_EQ(again[0].payload.seq(), 0u);
    EXPECT_EQ(again[1].type, "DBIRTH");
    EXPECT_EQ(again[1].payload.seq(), 1u);
}

TEST_F(KvgateSparkplugNode, BdSeqOfTheWillTheBirthAndTheDeathAgreeAndStepOncePerConnect) {
    // Returns -1 for a missing bdSeq, which equals no expected value, so a payload without the
    // metric fails the comparison.
    const auto bdseq_of = [](const std::string& payload) {
        spb::Payload parsed;
        EXPECT_TRUE(parsed.ParseFromString(payload));
        EXPECT_FALSE(parsed.has_seq()) << "NDEATH carries no seq";
        const spb::Payload_Metric* metric = find_metric(parsed, "bdSeq");
        return metric != nullptr ? static_cast<int64_t>(metric->long_value()) : -1;
    };
    // 260 sessions, to see the wrap: session 255 expects 255 and session 256 expects 0.
    for (int session = 0; session < 260; ++session) {
        // A connection that never reached the broker sent no CONNECT: the
        // next try registers the same bdSeq.
        EXPECT_EQ(bdseq_of(node().will_payload(t0)), session % 256);
        // This second will is the one the connection registers, so it is compared with the birth
        // and the death.
        const std::string will = node().will_payload(t0);
        node().connect_answered();
        node().connected(t0);
        std::vector<Sent> sent = link_.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(find_metric(sent[0].payload, "bdSeq")->long_value(), static_cast<uint64_t>(session % 256));
        EXPECT_EQ(bdseq_of(will), session % 256);
        EXPECT_EQ(bdseq_of(node().death_payload(t0)), session % 256);
        // A rebirth keeps the session's bdSeq: the will is the same.
        if (session == 3) {
            command("NCMD", rebirth(true), t0);
            sent = link_.take();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(find_metric(sent[0].payload, "bdSeq")->long_value(), 3u);
        }
        // Ends the session; the next turn of the loop expects the bdSeq to have stepped by one.
        node().disconnected();
    }
}

TEST_F(KvgateSparkplugNode, RebirthByNameOrAliasAndOnlyForTrue) {
    connect(t0);
    read_all(t0);
    node().flush(t0);
    link_.take();
    command("NCMD", rebirth(false), t0 + 10);
    EXPECT_EQ(link_.types(), (std::vector<std::string>{"NBIRTH", "DBIRTH"}));
    command("NCMD", rebirth(true), t0 + 20);
    EXPECT_EQ(link_.types(), (std::vector<std::string>{"NBIRTH", "DBIRTH"}));
    // A false asks for nothing: no birth, and no refusal either.
    command("NCMD", rebirth(true, false), t0 + 30);
    EXPECT_TRUE(link_.take().empty());
    EXPECT_EQ(node().refusals(), 0u);
}

// Every command that must not write: nothing reaches the write queue, the
// refusal is counted, and NDATA says so with the reason.
TEST_F(KvgateSparkplugNode, CommandsThatDoNotFitWriteNothingAndAreCountedWithTheirReason) {
    // The payload is kept as bytes and not as a message, so that cut or random bytes can be cases
    // too.
    struct Case {
        const char* what;
        const char* type;  // NCMD or DCMD
        std::string payload;
        const char* reason;  // a part of it
    };
    const auto metric_payload = [](auto fill) {
        spb::Payload payload;
        fill(*payload.add_metrics());
        return payload.SerializeAsString();
    };
    // 12 bytes, of which the metric takes 10. With 3 cut off, the length byte still promises 10
    // but only 7 follow, so the parse fails.
    const std::string good = metric_payload([](spb::Payload_Metric& m) {
        m.set_name("offset");
        m.set_int_value(5);
    });
    const Case cases[] = {
        {"a truncated payload", "DCMD", good.substr(0, good.size() - 3), "not a Sparkplug B payload"},
        {"bytes that are no protobuf", "DCMD", std::string("\xFF\xFF\xFF\xFF\xFF\x01garbage", 12),
         "not a Sparkplug B payload"},
        {"a truncated node command", "NCMD", rebirth(false).SerializeAsString().substr(0, 5),
         "not a Sparkplug B payload"},
        {"an unknown name", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("nothing");
             m.set_int_value(1);
         }),
         "\"nothing\" is no metric of device line1"},
        {"an unknown alias", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             // The base is 100, hence the 140 in the reason; the four tags end at 103.
             m.set_alias(device_alias_base + 40);
             m.set_int_value(1);
         }),
         "alias 140 is no metric"},
        {"a node alias on the device", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             // This alias works in an NCMD, but a DCMD looks only among the device's metrics.
             m.set_alias(AliasRebirth);
             m.set_boolean_value(true);
         }),
         "alias 1 is no metric"},
        {"an alias and a name that disagree", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             // Both exist, but alias 100 is level. Following either one could write a tag the host
             // did not mean.
             m.set_alias(device_alias_base + 0);
             m.set_name("offset");
             m.set_int_value(1);
         }),
         "alias 100 is not metric offset"},
        {"neither name nor alias", "DCMD", metric_payload([](spb::Payload_Metric& m) { m.set_int_value(1); }),
         "without a name or an alias"},
        {"a metric that is not writable", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             // The value suits the tag's Float type, so the missing writable setting is the only
             // ground for refusal.
             m.set_name("flow");
             m.set_float_value(1.5f);
         }),
         "metric flow is not writable"},
        {"the wrong type", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_alias(device_alias_base + 2);
             m.set_float_value(1.5f);
         }),
         "takes int_value, the command has float_value"},
        {"the wrong datatype", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("offset");
             m.set_datatype(spb::UInt16);
             m.set_int_value(1);
         }),
         "Int16, the command says UInt16"},
        {"out of range", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("offset");
             m.set_int_value(70000);
         }),
         "out of range"},
        {"a huge array", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("level");
             m.set_bytes_value(std::string(200000, '\x01'));
         }),
         "takes 3 value(s) (6 bytes), the command has 200000 bytes"},
        {"a payload over the limit", "DCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("level");
             // The value alone fills the limit, so the name and the key and length bytes around it
             // take the payload over.
             m.set_bytes_value(std::string(max_command_bytes, '\x01'));
         }),
         "bytes is over"},
        {"a node metric that is no command", "NCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("Gateway/Writes done");
             m.set_int_value(0);
         }),
         "Gateway/Writes done is no node metric a command may set"},
        {"a rebirth that is no Boolean", "NCMD", metric_payload([](spb::Payload_Metric& m) {
             m.set_name("Node Control/Rebirth");
             m.set_int_value(1);
         }),
         "takes a Boolean"},
    };
    // The births have to be out first, because a command that comes before them is ignored and not
    // counted.
    connect(t0);
    read_all(t0);
    node().flush(t0);
    link_.take();
    uint32_t refused = 0;
    for (const Case& c : cases) {
        node().message(node().topic(c.type, std::string(c.type) == "DCMD"), c.payload, t0 + 10);
        EXPECT_TRUE(writes_.writes_.empty()) << c.what;
        // One node serves the whole table, so the count has to rise by exactly one per case.
        EXPECT_EQ(node().refusals(), ++refused) << c.what;
        const std::vector<Sent> sent = link_.take();
        // No flush is called: message() publishes the refusal at once. It is NDATA even for a
        // DCMD, because the count and the reason are node metrics.
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].type, "NDATA") << c.what;
        const spb::Payload_Metric* count = find_alias(sent[0].payload, AliasCommandsRefused);
        const spb::Payload_Metric* reason = find_alias(sent[0].payload, AliasLastRefusal);
        ASSERT_NE(count, nullptr) << c.what;
        ASSERT_NE(reason, nullptr) << c.what;
        EXPECT_EQ(count->int_value(), refused) << c.what;
        EXPECT_NE(reason->string_value().find(c.reason), std::string::npos)
            << c.what << ": " << reason->string_value();
    }
}

TEST_F(KvgateSparkplugNode, WritesByNameOrAliasGoToTheQueueAndARefusedOneStandsAlone) {
    connect(t0);
    read_all(t0);
    node().flush(t0);
    link_.take();
    spb::Payload payload;
    spb::Payload_Metric& by_name = *payload.add_metrics();
    by_name.set_name("offset");
    by_name.set_datatype(spb::Int16);
    // Sent as 0xFFFFFFFE, of which the register keeps the low 16 bits, 0xFFFE.
    by_name.set_int_value(static_cast<uint32_t>(-2));
    spb::Payload_Metric& not_writable = *payload.add_metrics();
    not_writable.set_alias(device_alias_base + 1);
    not_writable.set_float_value(2.5f);
    spb::Payload_Metric& by_alias = *payload.add_metrics();
    by_alias.set_alias(device_alias_base + 3);
    // The explicit length keeps the zero bytes. The count is 4, and 0x60 is 0110 0000, so the bits
    // are 0, 1, 1, 0.
    by_alias.set_bytes_value(std::string("\x04\x00\x00\x00\x60", 5));
    command("DCMD", payload, t0 + 5);
    using Writes = std::vector<std::pair<size_t, std::vector<uint16_t>>>;
    // The refused write to flow stood between these two, so one bad metric does not stop those
    // after it in the same payload.
    EXPECT_EQ(writes_.writes_, (Writes{{2, {0xFFFE}}, {3, {0, 1, 1, 0}}}));
    EXPECT_EQ(node().refusals(), 1u);

    // A full queue refuses it too.
    writes_.accept_ = false;
    spb::Payload one;
    // by_name is still valid after the later add_metrics() calls, as protobuf keeps message
    // elements in place when the list grows.
    one.add_metrics()->CopyFrom(by_name);
    command("DCMD", one, t0 + 6);
    EXPECT_EQ(node().refusals(), 2u);

    // While the device is dead, a write cannot reach it.
    writes_.accept_ = true;
    // Needed because the queue that refused has recorded the request all the same.
    writes_.writes_.clear();
    for (size_t tag = 0; tag < 4; ++tag) fail(tag);
    // This flush turns the four failures into a dead device; the command after it is counted as
    // refused but does not reach the queue.
    node().flush(t0 + 10);
    command("DCMD", one, t0 + 11);
    EXPECT_TRUE(writes_.writes_.empty());
    EXPECT_EQ(node().refusals(), 3u);
}

TEST_F(KvgateSparkplugNode, CommandsBeforeTheBirthsAndForOtherNodesAreIgnored) {
    // With a primary host set and no STATE received, connect() gives no birth, which is the state
    // this test needs.
    config_.primary_host_id = "scada";
    connect(t0);
    command("DCMD", rebirth(false), t0);
    command("NCMD", rebirth(false), t0);
    node().message("spBv1.0/plant/NCMD/kv2", rebirth(false).SerializeAsString(), t0);
    EXPECT_TRUE(link_.take().empty());
    EXPECT_EQ(node().refusals(), 0u);
}

TEST_F(KvgateSparkplugNode, APrimaryHostIsWaitedForAndItsDeathEndsTheSession) {
    config_.primary_host_id = "scada";
    const std::string state_topic = "spBv1.0/STATE/scada";
    const auto state = [](bool online, int64_t timestamp) {
        return std::string("{\"online\":") + (online ? "true" : "false") +
               ",\"timestamp\":" + std::to_string(timestamp) + "}";
    };
    connect(t0);
    // count() comes first because operator[] on the next line would insert a missing topic.
    EXPECT_EQ(link_.subscriptions_.count(state_topic), 1u);
    EXPECT_EQ(link_.subscriptions_[state_topic], 1);
    // Read before the host is online, so that both births can follow its STATE without a wait.
    read_all(t0);
    node().flush(t0);
    EXPECT_TRUE(link_.take().empty()) << "no birth before the host is online";

    // Words that are no STATE change nothing.
    for (const char* junk : {"ONLINE", "{\"online\":1,\"timestamp\":5}", "{\"online\":true}", "[true]", ""}) {
        // online has to be a JSON boolean, so 1 is not taken for true, and the timestamp has to be
        // there.
        node().message(state_topic, junk, t0);
    }
    // Another host's STATE is not ours.
    node().message("spBv1.0/STATE/other", state(true, t0), t0);
    EXPECT_TRUE(link_.take().empty());

    // The timestamp lies 5 s before the node's time and still counts, so a STATE is not judged by
    // its distance from now.
    node().message(state_topic, state(true, t0 - 5000), t0 + 10);
    EXPECT_EQ(link_.types(), (std::vector<std::string>{"NBIRTH", "DBIRTH"}));
    // The same online again, or an offline older than it: no news.
    node().message(state_topic, state(true, t0 - 5000), t0 + 20);
    // Older than the online at t0 - 5000, so it is a late message and must not end the session.
    node().message(state_topic, state(false, t0 - 6000), t0 + 20);
    EXPECT_TRUE(link_.take().empty());
    EXPECT_EQ(link_.reconnects_, 0);

    // The host goes: NDEATH with this session's bdSeq, and a new session.
    node().message(state_topic, state(false, t0 - 5000), t0 + 30);
    // The offline has the same timestamp as the online and still counts; only an older one is
    // dropped. A host lays down its will with the timestamp of its birth, so equal times are how
    // its loss normally shows.
    std::vector<Sent> sent = link_.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "NDEATH");
    EXPECT_EQ(sent[0].qos, 1);
    EXPECT_FALSE(sent[0].retain);
    EXPECT_EQ(find_metric(sent[0].payload, "bdSeq")->long_value(), 0u);
    EXPECT_EQ(link_.reconnects_, 1);
    node().disconnected();

    // The new session waits again: the retained offline says nothing new.
    connect(t0 + 40);
    node().message(state_topic, state(false, t0 - 5000), t0 + 40);
    EXPECT_TRUE(link_.take().empty());
    // Newer than the retained offline, so it opens the session.
    node().message(state_topic, state(true, t0 + 35), t0 + 50);
    sent = link_.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, "NBIRTH");
    EXPECT_EQ(find_metric(sent[0].payload, "bdSeq")->long_value(), 1u);
    // No tag was read after the reconnect: the node kept its readings, so DBIRTH follows at once.
    EXPECT_EQ(sent[1].type, "DBIRTH");
}

TEST_F(KvgateSparkplugNode, QosAndRetainOfEachMessageType) {
    // One second, which makes the figures due at the flush at t0 + 1000.
    config_.figures_s = 1;
    connect(t0);
    read_all(t0);
    node().flush(t0);
    read(2, {9}, t0 + 10);
    node().flush(t0 + 10);
    figures_.requests_done.store(17);
    node().flush(t0 + 1000);
    for (size_t tag = 0; tag < 4; ++tag) fail(tag);
    node().flush(t0 + 1100);
    // NDEATH is missing because no session ends here; its QoS is 1, as the primary host test
    // checks.
    const std::map<std::string, int> qos = {
        {"NBIRTH", 0}, {"DBIRTH", 0}, {"DDATA", 0}, {"NDATA", 0}, {"DDEATH", 0}};
    std::map<std::string, int> seen;
    for (const Sent& sent : link_.all()) {
        EXPECT_FALSE(sent.retain) << sent.type;
        seen[sent.type] = sent.qos;
    }
    // Comparing whole maps also proves that all five types were sent, and no other.
    EXPECT_EQ(seen, qos);
    // The figures' NDATA carries what changed, by alias.
    const Sent& figures = link_.all()[3];
    // Index 3 follows from the steps above: NBIRTH, DBIRTH, DDATA, then the figures.
    ASSERT_EQ(figures.type, "NDATA");
    ASSERT_NE(find_alias(figures.payload, AliasRequestsDone), nullptr);
    EXPECT_EQ(find_alias(figures.payload, AliasRequestsDone)->int_value(), 17u);
    // The writes figure has not changed since the NBIRTH, so it is left out.
    EXPECT_EQ(find_alias(figures.payload, AliasWritesDone), nullptr);
}

}  // namespace
}  // namespace kvgate
