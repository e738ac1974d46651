// One tag file in both programs: kvhost reads its tags from the host
// library's built-in simulator, kvgate checks it and serves the same tags
// from its own built-in simulator, seeded with the same memory; and the
// line's settings refused with kvhost's own words.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "gateway_file.h"
#include "live_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;

const char* const seed = R"(DM00100 = 1234 65436 7
DM00110.D = 1078530011
T0005 = 4242
C0007.contact = 1
MR01000.U = 0x0005
)";

// kvhost's keys (contact, a relay with no format, count in values) and the
// gateway's (poll_ms, register, writable), with the gateway's tables.
std::string tag_file(uint16_t modbus) {
    GatewayFile file("simulator", modbus);
    file.head = "log_level = \"info\"\n\n";
    file.retries = std::nullopt;
    file.line_extra = "memory = \"seed.txt\"\n";
    file.figures_base = std::nullopt;
    file.tags = {Tag("level", "DM100").count(3).at(0).writable(), Tag("flow", "DM110").format("float").at(10),
                 Tag("timer", "T5").at(20), Tag("pumps", "MR1000").count(4).at(0),
                 Tag("done", "C7").at(10).more("contact = true\n")};
    return file.text();
}

// The last line of `text` that starts with `start`.
std::string line_starting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) {
            found = line;
        }
    }
    return found;
}

TEST(OneTagFile, RunsInKvhostReadTagsAndInKvgate) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    ASSERT_TRUE(kvpty::write_file(scratch.file("seed.txt"), seed));
    const uint16_t modbus = free_port();
    const std::string text = tag_file(modbus);
    const std::string path = scratch.file("kvgate.toml");
    ASSERT_TRUE(kvpty::write_file(path, text));

    // kvhost: the memory restored into its built-in simulator, then the tags.
    const std::string commands = "restore " + scratch.file("seed.txt") + "\nread --tags " + path + " --csv\n";
    const kvpty::RunResult host =
        kvpty::run(KVHOST_PROGRAM, {"shell"}, kvpty::Milliseconds(20000), scratch.path(), &commands);
    ASSERT_EQ(host.exit_code, 0) << host.out << host.err;
    EXPECT_NE(host.out.find(
                  "time,level[0],level[1],level[2],flow,timer,pumps[0],pumps[1],pumps[2],pumps[3],done\n"),
              std::string::npos)
        << host.out;
    const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,1234,65436,7,3\.1415927,4242,1,0,1,0,1)");
    EXPECT_TRUE(std::regex_match(line_starting(host.out, "20"), row)) << host.out;

    // kvgate --check: the same file, its map.
    const kvpty::RunResult check =
        kvpty::run(KVGATE_PROGRAM, {"--check", "--config", path}, kvpty::Milliseconds(5000), scratch.path());
    ASSERT_EQ(check.exit_code, 0) << check.err;
    for (const char* row_text :
         {"holding    0-2           level                    DM100        unsigned      3      100  "
          "read/write",
          "holding    10-11         flow                     DM110        float         1      100  read",
          "coil       0-3           pumps                    MR1000       bit           4      100  read",
          "coil       10-10         done                     C7           bit           1      100  read"}) {
        EXPECT_NE(check.out.find(row_text), std::string::npos) << row_text << "\n" << check.out;
    }

    // kvgate running on it serves what kvhost read.
    Gateway gateway(scratch.path());
    ASSERT_TRUE(gateway.start(text, modbus)) << gateway.log();
    MbpollResult level;
    for (int attempt = 0; attempt < 100 && level.exit_code != 0; ++attempt) {
        level = mbpoll_read(scratch.path(), modbus, 4, 0, 3);
    }
    using Values = std::map<uint32_t, std::string>;
    EXPECT_EQ(level.values, (Values{{0, "1234"}, {1, "65436"}, {2, "7"}})) << level.out << gateway.log();
    EXPECT_EQ(mbpoll_read(scratch.path(), modbus, 4, 10, 2).values, (Values{{10, "4059"}, {11, "16457"}}));
    EXPECT_EQ(mbpoll_read(scratch.path(), modbus, 4, 20, 2).values, (Values{{20, "4242"}, {21, "0"}}));
    EXPECT_EQ(mbpoll_read(scratch.path(), modbus, 0, 0, 4).values,
              (Values{{0, "1"}, {1, "0"}, {2, "1"}, {3, "0"}}));
    EXPECT_EQ(mbpoll_read(scratch.path(), modbus, 0, 10, 1).values, (Values{{10, "1"}}));
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

// kvgate refuses a rate no port takes, and any other setting kvhost's
// options refuse, with the words kvhost uses for its option.
TEST(OneTagFile, TheLinesSettingsAreRefusedWithKvhostsWords) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const struct {
        const char* line;                 // of [line]
        std::vector<std::string> kvhost;  // the same setting on kvhost's command line
        const char* option;               // as kvhost names it
        const char* key;                  // as kvgate does
    } cases[] = {
        {"port = \"/dev/null\"\nbaud = 12345",
         {"--port", "/dev/null", "--baud", "12345", "read", "DM0"},
         "--baud",
         "line.baud"},
        {"framing = \"8N1\"", {"read", "DM0", "--framing", "8N1"}, "--framing", "line.framing"},
        {"port = \"/dev/null\"\nframing = \"8X1\"",
         {"read", "DM0", "--port", "/dev/null", "--framing", "8X1"},
         "--framing",
         "line.framing"},
        {"break_ms = 20", {"read", "DM0", "--break-ms", "20"}, "--break-ms", "line.break_ms"},
        {"timeout_ms = 70000", {"read", "DM0", "--timeout", "70000"}, "--timeout", "line.timeout_ms"},
    };
    for (const auto& c : cases) {
        const kvpty::RunResult host =
            kvpty::run(KVHOST_PROGRAM, c.kvhost, kvpty::Milliseconds(5000), scratch.path());
        EXPECT_EQ(host.exit_code, 2) << c.line << host.err;
        // kvhost: "kvhost: read ...: --baud: WORDS" and maybe " (see kvhost read --help)".
        const size_t start = host.err.find(std::string(c.option) + ": ");
        ASSERT_NE(start, std::string::npos) << host.err;
        std::string words = host.err.substr(start + std::string(c.option).size() + 2);
        words = words.substr(0, std::min(words.find(" (see kvhost"), words.find('\n')));
        // Each program names the other settings its own way.
        for (size_t at = words.find("--port"); at != std::string::npos; at = words.find("--port")) {
            words.replace(at, 6, "line.port");
        }

        // [line] holds the case's settings alone.
        GatewayFile file;
        file.baud = file.timeout_ms = file.retries = std::nullopt;
        file.line_extra = c.line + std::string("\n");
        file.tags = {Tag("a", "DM0").poll_ms(std::nullopt).at(0)};
        const std::string path = scratch.file("gw.toml");
        ASSERT_TRUE(kvpty::write_file(path, file.text()));
        const kvpty::RunResult gate = kvpty::run(KVGATE_PROGRAM, {"--check", "--config", path},
                                                 kvpty::Milliseconds(5000), scratch.path());
        EXPECT_EQ(gate.exit_code, 2) << c.line;
        // kvgate: "kvgate: FILE:LINE:COLUMN: line.baud: WORDS".
        EXPECT_EQ(gate.err.rfind("kvgate: " + path + ":", 0), 0u) << gate.err;
        const size_t key = gate.err.find(std::string(": ") + c.key + ": ");
        ASSERT_NE(key, std::string::npos) << gate.err;
        const std::string said = gate.err.substr(key + std::string(c.key).size() + 4);
        EXPECT_EQ(said, words + "\n") << c.line << "\nkvhost: " << host.err << "kvgate: " << gate.err;
        EXPECT_EQ(gate.out, "");
    }
}

}  // namespace
}  // namespace kvgate_live
