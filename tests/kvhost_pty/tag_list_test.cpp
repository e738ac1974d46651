// kvhost read --tags: a TOML tag list read with one request per run of
// adjacent tags of one device, shown per tag as text, JSON and CSV; a bad
// list is refused before anything goes out.
#include <regex>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

// MR501 is left out and so reads 0, which is why the relay tag shows 1 0 1. The values expected by
// the tests that read the Tags list come from this line, so a change here has to be carried into
// each of them.
const char* const Memory = "DM00200 = 1 2 3 4\nMR00500 = 1\nMR00502 = 1\nT0009.set = 5\n";

// Out of address order, with a two-value hex tag, relays and a timer set
// value: DM200 to DM203 make one request, the rest one each. The gateway's
// keys are the gateway's: kvhost checks them and reads as without them.
const char* const Tags = R"(# line tags
[[tag]]
name = "speed"
address = "DM201"
poll_ms = 250
register = 4
writable = true

[[tag]]
name = "first"
address = "DM200"

[[tag]]
name = "pair"
address = "dm202"
count = 2
format = "hex"

[[tag]]
name = "relay"
address = "MR500"
count = 3

[[tag]]
name = "preset"
address = "PT9"
)";

// The form has a fixed width of 24 characters, milliseconds and the closing Z included. Tests
// below rely on that width when they cut the time off a row or compare two times as plain strings.
const std::regex Iso8601(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

class TagLists : public KvhostOnPty {
  protected:
    // A fatal failure here keeps the test body from running, so no test reads a list that was not
    // written or talks to a simulator that did not start.
    void SetUp() override {
        ASSERT_TRUE(start_sim(Memory));
        ASSERT_TRUE(write_file(scratch_.file("tags.toml"), Tags));
    }
    std::string tags() const { return scratch_.file("tags.toml"); }
};

TEST_F(TagLists, OneRequestPerRunOfAdjacentTagsAndOneLinePerTag) {
    RunResult run = on_port({"read", "--tags", tags(), "--trace"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    // Requests are expected in the order DM, T, MR, not in the order of the list. The relay tag
    // wants 3 relays but its request reads 16 from MR00500, of which the first three are shown.
    // The preset is the third field of the timer's reply, 0000000005, shown as 5.
    EXPECT_EQ(text_trace(run.out),
              bracket("read", "RDS DM00200 4\\r\\n", "00001 00002 00003 00004\\r\\n") +
                  bracket("read", "RD T0009\\r\\n", "0,0000000000,0000000005\\r\\n") +
                  bracket("read", "RDS MR00500 16\\r\\n", "1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0\\r\\n"));
    // The trace lines come first, so the output is cut at the name of the first tag. What follows
    // is in list order again, with each address spelled as the list has it (dm202).
    const std::string values = run.out.substr(run.out.find("speed"));
    EXPECT_EQ(values,
              "speed   DM201              2\n"
              "first   DM200              1\n"
              "pair    dm202  0x0003 0x0004\n"
              "relay   MR500          1 0 1\n"
              "preset  PT9                5\n");
}

TEST_F(TagLists, JsonDocumentPerPollWithTimeAndTags) {
    RunResult run = on_port({"read", "--tags", tags(), "--json", "--watch", "0.1", "--polls", "2"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    std::istringstream lines(run.out);
    std::string line;
    uint32_t poll = 0;
    while (std::getline(lines, line)) {
        const nlohmann::json document = nlohmann::json::parse(line);
        ++poll;
        // The default of 0 never equals a poll number, which starts at 1, so a document without
        // the key fails too.
        EXPECT_EQ(document.value("poll", 0u), poll);
        EXPECT_TRUE(std::regex_match(document.value("time", ""), Iso8601)) << line;
        EXPECT_EQ(document.value("requests", 0), 3);
        EXPECT_EQ(document.value("ok", false), true);
        // Index 2 is the third table of the list. Its values carry the address in capitals, DM202,
        // although the list says dm202.
        const nlohmann::json& tag = document["tags"][2];
        EXPECT_EQ(tag.value("name", ""), "pair");
        EXPECT_EQ(tag["values"], nlohmann::json::parse(R"([{"address":"DM202","raw":3,"value":"0x0003"},
                                            {"address":"DM203","raw":4,"value":"0x0004"}])"));
    }
    // Without this count, empty output would skip the loop and pass.
    EXPECT_EQ(poll, 2u) << run.out;
}

TEST_F(TagLists, CsvHeaderAndOneRowPerPoll) {
    RunResult run = on_port({"read", "--tags", tags(), "--csv", "--watch", "0.1", "--polls", "3"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    // A tag with more than one value gets a column per value, numbered from 0; a single value
    // keeps the bare name.
    EXPECT_EQ(line, "time,speed,first,pair[0],pair[1],relay[0],relay[1],relay[2],preset");
    const std::regex row(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),2,1,0x0003,0x0004,1,0,1,5)");
    std::vector<std::string> times;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, row)) << line;
        // The match points into line, so the time is copied out before the next getline overwrites
        // it.
        times.push_back(match[1]);
    }
    ASSERT_EQ(times.size(), 3u) << run.out;
    // Times of one fixed width sort as text in the order of time.
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}

TEST_F(TagLists, BadListIsRefusedWithItsKeysPlaceBeforeAnyRequest) {
    // Each message starts with line and column. The duplicate name is at 6:8, the opening quote of
    // the second "a"; an unknown key is placed at the key itself, and a missing name at the
    // table's header.
    const struct {
        const char* text;
        const char* message;  // after the file's path
    } lists[] = {
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\n\n[[tag]]\nname = \"a\"\naddress = \"DM2\"\n",
         ":6:8: tag[1].name: duplicate name \"a\""},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\nformt = \"hex\"\n", ":4:1: tag[0].formt: unknown key"},
        {"[[tag]]\nname = \"a\"\naddress = \"DX1\"\n", ":3:11: tag[0].address: "},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\ncount = 0\n", ":4:9: tag[0].count: must be 1 to 65535"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\nformat = \"bcd\"\n",
         ":4:10: tag[0].format: unknown format \"bcd\" (unsigned, signed, 32-bit, hex, float or bit)"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\ncontact = true\n",
         ":4:11: tag[0].contact: applies to T, C and CTC"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\nregister = 70000\n",
         ":4:12: tag[0].register: must be 0 to 65535"},
        {"[[tag]]\naddress = \"DM1\"\n", ":1:1: tag[0].name: is missing"},
        {"[[tag]\nname = \"a\"\n", ":1:7: "},
        {"speed = \"DM1\"\n", ":1:1: speed: unknown key (a tag file holds [[tag]] tables"},
        {"", ":1:1: tag: the file has no [[tag]]"},
    };
    for (const auto& list : lists) {
        const std::string path = scratch_.file("bad.toml");
        ASSERT_TRUE(write_file(path, list.text));
        RunResult run = on_port({"read", "--tags", path});
        EXPECT_EQ(run.exit_code, 2) << list.text << describe(run);
        // A search, not a comparison: some entries give only the start of the message.
        EXPECT_NE(run.err.find(path + list.message), std::string::npos) << list.text << describe(run);
        EXPECT_EQ(run.out, "");
    }
    // One simulator serves every list in the loop, so a single request from any of them shows up
    // here.
    EXPECT_EQ(sim_.log().find("host>sim"), std::string::npos) << sim_.log();
}

TEST_F(TagLists, AFailedRunLeavesTheOtherTagsShown) {
    // T0009's set value is there; DM65534 plus two words run past the end
    // of DM, which the controller answers with E0.
    ASSERT_TRUE(write_file(scratch_.file("mixed.toml"),
                           "[[tag]]\nname = \"preset\"\naddress = \"PT9\"\n\n"
                           "[[tag]]\nname = \"beyond\"\naddress = \"DM65534\"\ncount = 2\n"));
    RunResult run = on_port({"read", "--tags", scratch_.file("mixed.toml"), "--csv", "--retries", "1"});
    EXPECT_EQ(run.exit_code, 5) << describe(run);
    // The first cut drops the header row, the second the 24 characters of the time. Left are the
    // preset's 5 and two empty cells, one for each value of the tag that failed.
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1).substr(24), ",5,,\n") << run.out;
    EXPECT_NE(run.err.find("kvhost: read beyond: the controller has no DM65535 (DM has DM0 to DM65534)"),
              std::string::npos)
        << describe(run);
}

// A controller without DM60005 (a model with less memory): good and bad
// share one request, which it refuses. Read again tag by tag, good shows
// its values and bad alone fails.
TEST_F(KvhostOnPty, ATagTheControllerLacksFailsAloneAndItsNeighbourKeepsItsValues) {
    ASSERT_TRUE(start_sim("DM60000 = 1 2 3 4 5\n", {"--absent", "DM60005"}));
    // The two tags overlap at DM60004: good covers DM60000 to DM60004, bad DM60004 and DM60005.
    // Merged, they make six words from DM60000.
    ASSERT_TRUE(write_file(scratch_.file("near.toml"),
                           "[[tag]]\nname = \"good\"\naddress = \"DM60000\"\ncount = 5\n\n"
                           "[[tag]]\nname = \"bad\"\naddress = \"DM60004\"\ncount = 2\n"));
    RunResult run = on_port(
        {"read", "--tags", scratch_.file("near.toml"), "--csv", "--retries", "1", "--timeout", "500"});
    EXPECT_EQ(run.exit_code, 5) << describe(run);
    const std::string rows = run.out.substr(run.out.find('\n') + 1);
    // Both cells of bad stay empty, even though DM60004 exists and holds the 5 shown as good's
    // last value.
    EXPECT_EQ(rows.substr(rows.find(',')), ",1,2,3,4,5,,\n") << run.out;
    EXPECT_NE(run.err.find("kvhost: read bad: "), std::string::npos) << describe(run);
    EXPECT_EQ(run.err.find("read good"), std::string::npos) << describe(run);
    // The merged request, then each tag on its own.
    EXPECT_EQ(count_of(sim_.log(), "host>sim 9600 \"RDS DM60000 6\""), 1u) << sim_.log();
    // These counts have to be taken before the JSON run below, which sends the same requests to
    // the same simulator and would double them.
    EXPECT_EQ(count_of(sim_.log(), "host>sim 9600 \"RDS DM60000 5\""), 1u) << sim_.log();
    EXPECT_EQ(count_of(sim_.log(), "host>sim 9600 \"RDS DM60004 2\""), 1u) << sim_.log();

    const RunResult json = on_port(
        {"read", "--tags", scratch_.file("near.toml"), "--json", "--retries", "1", "--timeout", "500"});
    const nlohmann::json document = json_output(json);
    // The refused merged request counts too: one for both tags, then one for each.
    EXPECT_EQ(document.value("requests", 0), 3) << json.out;
    EXPECT_EQ(document["tags"][0].value("ok", false), true) << json.out;
    EXPECT_EQ(document["tags"][0]["values"].size(), 5u) << json.out;
    // The default is the opposite of the expected value, so a missing "ok" fails here as it does
    // for the first tag.
    EXPECT_EQ(document["tags"][1].value("ok", true), false) << json.out;
}

}  // namespace
}  // namespace kvpty
