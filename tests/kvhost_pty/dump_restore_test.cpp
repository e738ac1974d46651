// kvhost dump and restore against kv-sim: a dump seeds another kv-sim as
// it is, restore puts back exactly what a file names (zeros included, and
// nothing else), and a file with any bad line writes nothing at all.
#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

// A memory with words, relays, timers' set values and contacts, and a Z
// register as a whole.
const char* const Source =
    "DM00010 = 5 6 7\n"
    "MR00100.U = 9\n"
    "T0003.set = 77\n"
    "T0004.contact = 1\n"
    "Z01.D = -2\n";

TEST_F(KvhostOnPty, DumpIsAMemoryFileThatSeedsKvSim) {
    ASSERT_TRUE(start_sim(Source));
    RunResult words = on_port({"dump", "DM8", "6"});
    ASSERT_EQ(words.exit_code, 0) << describe(words);
    // A comment line naming what was dumped, then every element, zeros too.
    EXPECT_EQ(words.out.substr(words.out.find('\n') + 1), "DM8 = 0 0 5 6 7 0\n");
    EXPECT_EQ(words.out.rfind("# kvhost dump DM8 6 from " + port() + " at ", 0), 0u) << words.out;

    const struct {
        std::vector<std::string> args;
        std::string lines;
    } dumps[] = {
        {{"dump", "MR100", "20"}, "MR100 = 1 0 0 1 0 0 0 0\nMR108 = 0 0 0 0 0 0 0 0\nMR200 = 0 0 0 0\n"},
        {{"dump", "MR100.U", "2"}, "MR100.U = 9 0\n"},
        {{"dump", "PT2", "3"}, "T2.set = 0 77 0\n"},
        {{"dump", "ZD1", "1"}, "Z1.D = 4294967294\n"},
        {{"dump", "Z1", "1"}, "Z1 = 65534\n"},
        {{"dump", "T3", "2", "--contact"}, "T3.contact = 0 1\n"},
    };
    std::string file = words.out;
    for (const auto& dump : dumps) {
        RunResult run = on_port(dump.args);
        ASSERT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), dump.lines) << dump.args[1];
        file += run.out;
    }
    ASSERT_TRUE(write_file(scratch_.file("dump.txt"), file));

    // A second kv-sim takes the dump as its memory and saves it back in
    // its own canonical form: the same elements as the source.
    ScratchDir other_dir;
    KvSimProcess other(other_dir.path());
    ASSERT_TRUE(other.start(file, {})) << other.error();
    ASSERT_EQ(other.stop(), 0);
    EXPECT_EQ(other.saved_memory(),
              "# controller memory: every element that is not 0\n"
              "DM00010 = 5 6 7\n"
              "Z01.D = 4294967294\n"
              "T0003.set = 77\n"
              "T0004.contact = 1\n"
              "MR00100.U = 9\n");
}

TEST_F(KvhostOnPty, RestoreWritesWhatTheFileNamesAndNothingElse) {
    // DM12 and MR100.U are in the file (as 0 and 5); DM0 and DM20 are not.
    ASSERT_TRUE(start_sim("DM00000 = 99\nDM00012 = 1234\nDM00020 = 4\nMR00100.U = 0xFFFF\n"));
    ASSERT_TRUE(write_file(scratch_.file("restore.txt"),
                           "# a dump, edited\n"
                           "DM10 = 5 6 0\n"
                           "DM13 = 8\n"
                           "MR100.U = 5\n"
                           "T3.set = 77\n"
                           "T4.contact = 1\n"
                           "Z1.D = -2\n"
                           "MR00500 = 1 0 1\n"));
    RunResult run = on_port({"restore", scratch_.file("restore.txt"), "--trace"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    // Adjacent lines of one device go out as one write; bits are forced one by one.
    const Transcript expected = bracket("write", "WRS DM00010 4 00005 00006 00000 00008\\r\\n", "OK\\r\\n") +
                                bracket("write", "WR MR00100.U 00005\\r\\n", "OK\\r\\n") +
                                bracket("write", "WS T0003 0000000077\\r\\n", "OK\\r\\n");
    const Transcript trace = text_trace(run.out);
    ASSERT_GE(trace.size(), expected.size()) << run.out;
    EXPECT_EQ(Transcript(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected)
        << run.out;
    EXPECT_NE(
        run.out.find("restored 11 element(s) from " + scratch_.file("restore.txt") + " in 8 request(s)"),
        std::string::npos)
        << run.out;

    EXPECT_EQ(stop_sim_and_save(),
              "# controller memory: every element that is not 0\n"
              "DM00000 = 99\n"
              "DM00010 = 5 6\n"
              "DM00013 = 8\n"
              "DM00020 = 4\n"
              "Z01.D = 4294967294\n"
              "T0003.set = 77\n"
              "T0004.contact = 1\n"
              "MR00100.U = 5\n"
              "MR00500.U = 5\n");
}

// A file saved by an editor that puts a UTF-8 byte-order mark first loads
// in kv-sim and restores through kvhost as one without it.
TEST_F(KvhostOnPty, MemoryFilesWithAByteOrderMarkLoad) {
    ASSERT_TRUE(
        start_sim("\xEF\xBB\xBF"
                  "DM00010 = 5\n"));
    RunResult read = on_port({"read", "DM10"});
    EXPECT_EQ(read.exit_code, 0) << describe(read);
    EXPECT_NE(read.out.find("DM10  5\n"), std::string::npos) << describe(read);
    ASSERT_TRUE(write_file(scratch_.file("marked.txt"), "\xEF\xBB\xBF# saved on Windows\nDM20 = 7\n"));
    RunResult restore = on_port({"restore", scratch_.file("marked.txt")});
    EXPECT_EQ(restore.exit_code, 0) << describe(restore);
    EXPECT_EQ(stop_sim_and_save(),
              "# controller memory: every element that is not 0\nDM00010 = 5\nDM00020 = 7\n");
}

// A dry run's document has the fields of a run and the requests it would
// make; nothing reaches the line.
TEST_F(KvhostOnPty, RestoreDryRunListsThePlannedRequests) {
    ASSERT_TRUE(start_sim());
    ASSERT_TRUE(write_file(scratch_.file("plan.txt"), "DM10 = 5 6\nDM12 = 7\nMR00500 = 1 0\n"));
    const RunResult run = on_port({"restore", scratch_.file("plan.txt"), "--dry-run", "--json"});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    const nlohmann::json document = json_output(run);
    ASSERT_TRUE(document.is_object());
    for (const char* field : {"command", "file", "dry_run", "requests", "elements", "ok", "error",
                              "written_requests", "written_elements", "planned"}) {
        EXPECT_TRUE(document.contains(field)) << field << " in " << run.out;
    }
    EXPECT_EQ(document.value("written_elements", -1), 0);
    std::vector<std::string> planned;
    for (const nlohmann::json& request : document["planned"]) {
        planned.push_back(std::to_string(request.value("line", 0)) + " " + request.value("request", "") +
                          " " + request.value("address", "") + " " +
                          std::to_string(request.value("elements", 0)) +
                          (request.contains("state") ? " " + request.value("state", "") : ""));
    }
    EXPECT_EQ(planned,
              (std::vector<std::string>{"1 write DM10 3", "3 force MR500 1 on", "3 force MR501 1 off"}))
        << run.out;
    EXPECT_EQ(sim_.log().find("host>sim"), std::string::npos) << sim_.log();
}

// A file kv-sim saved, and a dump, hold the digital trimmers (AT), which
// nothing but the controller sets: restore passes them over and says so,
// and puts back the rest.
TEST_F(KvhostOnPty, RestoreOfASavedFilePassesOverTheReadOnlyTrimmers) {
    ASSERT_TRUE(start_sim("AT0003 = 5\nDM00100 = 7\n"));
    RunResult dump = on_port({"dump", "AT0", "8"});
    ASSERT_EQ(dump.exit_code, 0) << describe(dump);
    const std::string saved = stop_sim_and_save();
    ASSERT_NE(saved.find("AT3 = 5\n"), std::string::npos) << saved;
    ASSERT_TRUE(write_file(scratch_.file("saved.txt"), saved));
    ASSERT_TRUE(write_file(scratch_.file("dump.txt"), dump.out));

    ScratchDir other_dir;
    KvSimProcess other(other_dir.path());
    ASSERT_TRUE(other.start("", {})) << other.error();
    for (const char* file : {"saved.txt", "dump.txt"}) {
        RunResult run = kvhost({"restore", scratch_.file(file), "--port", other.port()});
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_NE(run.err.find("skipped: AT (digital trimmer) is read-only: only the controller sets it"),
                  std::string::npos)
            << describe(run);
    }
    const nlohmann::json document =
        json_output(kvhost({"restore", scratch_.file("saved.txt"), "--port", other.port(), "--json"}));
    ASSERT_TRUE(document.is_object());
    ASSERT_EQ(document["skipped"].size(), 1u) << document;
    EXPECT_EQ(document["skipped"][0].value("address", ""), "AT3") << document;
    ASSERT_EQ(other.stop(), 0);
    EXPECT_EQ(other.saved_memory(), "# controller memory: every element that is not 0\nDM00100 = 7\n");
}

TEST_F(KvhostOnPty, RestoreRefusesABadFileBeforeWritingAnything) {
    const std::string memory = "DM00000 = 1\n";
    ASSERT_TRUE(start_sim(memory));
    const struct {
        const char* text;
        const char* message;
    } files[] = {
        {"DM0 = 2\nDM1 = 3\nDM2 4\n", "line 3: expected DEVICE = VALUE"},
        {"DM0 = 2\nDM1 = 70000\n", "line 2: bad value \"70000\""},
        {"DM0 = 2\nQQ5 = 1\n", "line 2: unknown device"},
        {"DM0 = 2\nDM70000 = 1\n", "line 2: device number out of range"},
        {"DM0 = 2\nMR00105.U = 1\n", "line 2: a relay word starts at bit 00 of its channel"},
        {"# only a comment\n", "the file names no device"},
    };
    for (const auto& file : files) {
        ASSERT_TRUE(write_file(scratch_.file("bad.txt"), file.text));
        RunResult run = on_port({"restore", scratch_.file("bad.txt")});
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_NE(run.err.find(file.message), std::string::npos) << describe(run);
        EXPECT_NE(run.err.find("(nothing written)"), std::string::npos) << describe(run);
    }
    // Not one request reached the line, and the memory is as it was.
    EXPECT_EQ(sim_.log().find("host>sim"), std::string::npos) << sim_.log();
    EXPECT_EQ(stop_sim_and_save(), "# controller memory: every element that is not 0\n" + memory);
}

TEST_F(KvhostOnPty, DumpRefusalsAndFailuresPrintNoFileText) {
    ASSERT_TRUE(start_sim("", {"--fixed-rate", "38400"}));
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    } cases[] = {
        {{"dump", "DM100.3", "4"}, 2, "dump whole words (DM100), not bits of them"},
        {{"dump", "CTC0", "1"}, 2, "dump CTH"},
        // kv-sim listens at 38400 only: the 9600 set-up goes unanswered.
        {{"dump", "DM0", "10", "--timeout", "100", "--retries", "1"}, 4, "timed out"},
    };
    for (const auto& c : cases) {
        RunResult run = on_port(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << describe(run);
        EXPECT_EQ(run.out, "") << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
    }
}

TEST_F(KvhostOnPty, RestoreStopsAtTheFirstFailedRequestAndSaysHowFarItGot) {
    // Every reply of this controller is an error reply: the first request
    // fails, and the second line is never tried.
    ASSERT_TRUE(start_sim("", {"--fault-rate", "1000000", "--fault-kinds", "error", "--error-digits", "4"}));
    ASSERT_TRUE(write_file(scratch_.file("file.txt"), "DM0 = 1\nMR00500 = 1\n"));
    RunResult run = on_port({"restore", scratch_.file("file.txt"), "--retries", "1", "--json"});
    EXPECT_EQ(run.exit_code, 5) << describe(run);
    const nlohmann::json document = json_output(run);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.value("ok", true), false);
    EXPECT_EQ(document.value("failed_line", 0), 1);
    EXPECT_EQ(document.value("written_requests", 99), 0);
    EXPECT_EQ(document["error"].value("kind", ""), "controller-error");
    EXPECT_EQ(sim_.log().find("ST MR00500"), std::string::npos) << sim_.log();
}

}  // namespace
}  // namespace kvpty
