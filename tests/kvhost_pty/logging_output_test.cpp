// kvhost's output for logging against kv-sim: --csv rows with ISO 8601
// times, the time in JSON and in --watch rows, --log FILE for the packet
// trace and --quiet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

// This holds no capture group, so the larger expressions built from it can number their own groups
// from 1.
const std::string Iso8601 = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";

TEST_F(KvhostOnPty, CsvOfAReadAndOfAWatch) {
    // 70000 is 1 * 65536 + 4464, too big for one 16-bit word, so the 32-bit read below gives the
    // right number only if both words are used.
    ASSERT_TRUE(start_sim("DM00100 = 11 22\nDM00102.D = 70000\n"));
    RunResult once = on_port({"read", "DM100", "2", "--csv"});
    ASSERT_EQ(once.exit_code, 0) << describe(once);
    // regex_match must cover the whole output, so a port line or any other extra text before or
    // after the rows fails the test.
    EXPECT_TRUE(std::regex_match(once.out, std::regex("time,DM100,DM101\n" + Iso8601 + ",11,22\n")))
        << once.out;

    // A two-word value is one column, named by its first word.
    RunResult watch =
        on_port({"read", "DM102", "2", "--format", "32-bit", "--csv", "--watch", "0.1", "--polls", "2"});
    ASSERT_EQ(watch.exit_code, 0) << describe(watch);
    const std::string row = Iso8601 + ",70000\n";
    // The column names come once, then one row for each of the two polls.
    EXPECT_TRUE(std::regex_match(watch.out, std::regex("time,DM102\n" + row + row))) << watch.out;

    RunResult both = on_port({"read", "DM100", "--csv", "--json"});
    EXPECT_EQ(both.exit_code, 2) << describe(both);
}

TEST_F(KvhostOnPty, TimeInJsonAndInWatchRows) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    const nlohmann::json document = json_output(on_port({"read", "DM100", "--json"}));
    ASSERT_TRUE(document.is_object());
    EXPECT_TRUE(std::regex_match(document.value("time", ""), std::regex(Iso8601))) << document;

    RunResult watch = on_port({"read", "DM100", "--watch", "0.1", "--polls", "2"});
    ASSERT_EQ(watch.exit_code, 0) << describe(watch);
    // The poll number is matched by a single digit, which is enough for two polls; more than nine
    // would need a wider pattern.
    const std::string header = "kvhost read DM100 on " + port() + " at 9600 baud: poll (\\d) at " + Iso8601 +
                               R"(, every 0.1 s \(Ctrl-C stops\))";
    EXPECT_TRUE(std::regex_match(watch.out, std::regex(header + "\nDM100  5\n\n" + header + "\nDM100  5\n")))
        << watch.out;
}

// In every kind of --watch, a failed poll is a line on standard error with
// the poll's number and time; standard output keeps only the results.
TEST_F(KvhostOnPty, WatchFailuresGoToStandardErrorWithTheirPoll) {
    ASSERT_TRUE(start_sim());
    ASSERT_TRUE(write_file(scratch_.file("tags.toml"), "[[tag]]\nname = \"far\"\naddress = \"DM70000\"\n"));
    const std::vector<std::string> quick{"--watch",   "0.5", "--polls",   "2",
                                         "--retries", "1",   "--timeout", "200"};
    const struct {
        std::vector<std::string> args;
        const char* context;
    } cases[] = {
        {{"read", "DM70000"}, "read DM70000"},
        {{"read", "DM70000", "--csv"}, "read DM70000"},
        {{"read", "DM70000", "--quiet"}, "read DM70000"},
        {{"read", "--tags", scratch_.file("tags.toml")}, "read far"},
        {{"read", "--tags", scratch_.file("tags.toml"), "--csv"}, "read far"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), quick.begin(), quick.end());
        const RunResult run = on_port(args);
        EXPECT_EQ(run.exit_code, 5) << describe(run);
        const std::string line =
            "kvhost: " + std::string(c.context) + ": poll (\\d) at " + Iso8601 +
            ": the controller has no DM70000 \\(DM has DM0 to DM65534\\): device number out "
            "of range \\(E0\\)\n";
        std::smatch polls;
        EXPECT_TRUE(std::regex_match(run.err, polls, std::regex(line + line))) << describe(run);
        EXPECT_EQ(run.out.find("kvhost:"), std::string::npos) << describe(run);
    }
}

// --watch N starts a poll every N seconds, as watch(1) and mbpoll do, not N
// seconds after the last one ended: a read of about 0.35 s (48 words at
// 9600) every second. A poll that takes longer than the interval is said
// once, and the next one follows at once.
TEST_F(KvhostOnPty, WatchStartsAPollEveryInterval) {
    ASSERT_TRUE(start_sim());
    const RunResult run = on_port({"read", "DM0", "48", "--watch", "1", "--polls", "4", "--json"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    std::vector<double> seconds;  // of each poll's time, within its minute
    for (const std::string& line : split_lines(run.out)) {
        const nlohmann::json poll = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(poll.is_object()) << line;
        const std::string time = poll.value("time", "");
        ASSERT_EQ(time.size(), 24u) << time;
        seconds.push_back(std::stod(time.substr(14, 2)) * 60 + std::stod(time.substr(17, 6)));
    }
    ASSERT_EQ(seconds.size(), 4u) << run.out;
    const double mean_gap = std::fmod(seconds.back() - seconds.front() + 3600, 3600) / 3;
    EXPECT_GT(mean_gap, 0.85) << run.out;
    EXPECT_LT(mean_gap, 1.2) << "each poll waited the interval after the last: " << run.out;
    EXPECT_EQ(run.err, "") << describe(run);

    const RunResult over = on_port({"read", "DM0", "48", "--watch", "0.1", "--polls", "3"});
    ASSERT_EQ(over.exit_code, 0) << describe(over);
    EXPECT_EQ(count_of(over.err,
                       "longer than --watch 0.1 s: a poll that runs over is followed by the next at once"),
              1u)
        << describe(over);
    EXPECT_EQ(over.err.rfind("kvhost: warning: poll 1 took ", 0), 0u) << describe(over);
}

TEST_F(KvhostOnPty, LogFileGetsEveryRequestsTraceWithItsTime) {
    ASSERT_TRUE(start_sim());
    const std::string log = scratch_.file("trace.log");
    RunResult write = on_port({"write", "DM100", "7", "--log", log, "--baud", "19200"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    // No trace on standard output.
    EXPECT_EQ(write.out, "port: " + port() + " at 19200 baud\nwrote 1 value(s):\nDM100  7\n");
    RunResult read = on_port({"--log", log, "read", "DM100"});
    ASSERT_EQ(read.exit_code, 0) << describe(read);

    // Appended: both commands, each opening line first, then one line per
    // reply with the trace line as --trace shows it.
    const std::string text = read_file(log);
    const std::string opened = Iso8601 + "  opened " + port() + " at (\\d+) baud";
    // Group 1 is the command, padded to five characters, and group 2 is the text sent.
    const std::string reply = Iso8601 + R"( +\d+ ms  (read |write)  >> (.*)  << .*  complete)";
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> steps;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(opened))) {
            steps.push_back("open " + match[1].str());
        } else if (std::regex_match(line, match, std::regex(reply))) {
            // Each reply is cut down to its command and the first word sent: a text beginning "WR
            // DM00100" becomes "writeWR". Where the text has no blank, find gives npos and substr
            // keeps it whole, line end included, as in "writeCR\r\n".
            std::string sent = match[2].str();
            steps.push_back(match[1].str() + sent.substr(0, sent.find(' ')));
        } else {
            ADD_FAILURE() << "unexpected log line: " << line;
        }
    }
    // The write at 19200 has three extra steps, CR, SP and CQ, for the speed change before its own
    // CR, WR and CQ. The read runs at 9600 and needs no speed change, so only three steps follow
    // its opening line. Both openings standing in one file show that the second run did not
    // truncate it.
    EXPECT_EQ(steps, (std::vector<std::string>{"open 19200", "writeCR\\r\\n", "writeSP", "writeCQ\\r\\n",
                                               "writeCR\\r\\n", "writeWR", "writeCQ\\r\\n", "open 9600",
                                               "read CR\\r\\n", "read RD", "read CQ\\r\\n"}))
        << text;

    // The folder does not exist, so the file cannot be created, and kvhost must fail instead of
    // running without its log.
    RunResult unwritable = on_port({"read", "DM100", "--log", scratch_.file("no/such/folder/log")});
    EXPECT_EQ(unwritable.exit_code, 2) << describe(unwritable);
    EXPECT_NE(unwritable.err.find("cannot open the log"), std::string::npos) << describe(unwritable);
}

// A log that cannot be written is never lost unseen: refused before any
// request when its first line fails, else a warning once and exit 9 at the
// end, the results shown all the same.
TEST_F(KvhostOnPty, LogFailuresAreSaidAndEndWithExit9) {
    ASSERT_TRUE(start_sim());
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"read", "DM100", "--log", "/dev/full"}, "cannot write the log /dev/full: No space left on device"},
        {{"read", "DM100", "--log", "/dev/full", "--watch", "0.1", "--polls", "2"},
         "cannot write the log /dev/full: No space left on device"},
        {{"read", "DM100", "--log", ""}, "--log: the file name is empty"},
    };
    for (const auto& c : refused) {
        RunResult run = on_port(c.args);
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
    }
    EXPECT_EQ(sim_.log().find("host>sim"), std::string::npos) << "a request went out: " << sim_.log();

    // A log whose reader goes once the first line is in: the polls' lines
    // cannot be written (a closed pipe).
    const std::string fifo = scratch_.file("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread first_line_only([reader]() {
        std::string seen;
        char byte = 0;
        for (int wait = 0; wait < 1000 && seen.find('\n') == std::string::npos; ++wait) {
            if (::read(reader, &byte, 1) == 1) {
                seen += byte;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::close(reader);
    });
    RunResult run = on_port({"read", "DM100", "--log", fifo, "--watch", "0.2", "--polls", "4"});
    first_line_only.join();
    EXPECT_EQ(run.exit_code, 9) << describe(run);
    EXPECT_EQ(count_of(run.err, "kvhost: warning: cannot write the log " + fifo +
                                    ": Broken pipe: the packet log is "
                                    "incomplete\n"),
              1u)
        << describe(run);
    EXPECT_EQ(count_of(run.out, "DM100  0\n"), 4u) << "every poll shown: " << describe(run);
}

TEST_F(KvhostOnPty, QuietPrintsNothingButFailures) {
    ASSERT_TRUE(start_sim());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"write", "DM100", "7", "--quiet"},
                                               {"read", "DM100", "-q"},
                                               {"force", "MR100", "on", "--quiet"},
                                               {"--quiet", "dump", "DM100", "2"}}) {
        RunResult run = on_port(args);
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_EQ(run.out + run.err, "") << describe(run);
    }
    RunResult refused = on_port({"read", "DM70000", "--quiet", "--retries", "1"});
    EXPECT_EQ(refused.exit_code, 5) << describe(refused);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("E0"), std::string::npos) << describe(refused);
    // --quiet with --json is a usage error, said as one document, before
    // anything is written: the memory below holds none of these values.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"read", "DM100", "--quiet", "--json"},
                                               {"write", "DM100", "9", "--quiet", "--json"},
                                               {"force", "MR101", "on", "--quiet", "--json"},
                                               {"--json", "dump", "DM100", "2", "--quiet"}}) {
        RunResult run = on_port(args);
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_EQ(run.err, "") << describe(run);
        const nlohmann::json document = json_output(run);
        ASSERT_TRUE(document.is_object()) << describe(run);
        EXPECT_EQ(document["error"].value("kind", ""), "usage") << run.out;
        EXPECT_NE(document["error"].value("message", "").find("--quiet"), std::string::npos) << run.out;
    }

    EXPECT_EQ(stop_sim_and_save(),
              "# controller memory: every element that is not 0\nDM00100 = 7\nMR00100.U = 1\n");
}

}  // namespace
}  // namespace kvpty
