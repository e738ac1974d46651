// Each kind of device through the whole stack: what kvhost shows, what went
// over the line, and what the simulator holds afterwards (its saved
// memory), so an address or value that is wrong both ways still shows.
#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

// "ADDRESS=VALUE" for each value of a read's or write's --json document.
std::vector<std::string> values_of(const RunResult& run) {
    std::vector<std::string> values;
    const nlohmann::json document = json_output(run);
    // The failure recorded here is non-fatal, so the caller goes on with an empty list and its own
    // comparison fails too, which shows what was expected.
    if (!document.is_object() || !document.contains("values")) {
        ADD_FAILURE() << "no values in " << run.out;
        return values;
    }
    for (const nlohmann::json& value : document["values"]) {
        // A missing field becomes "?" instead of dropping the entry, so the list keeps its length
        // and order and the mismatch shows which half was absent.
        values.push_back(value.value("address", "?") + "=" + value.value("value", "?"));
    }
    return values;
}

using Values = std::vector<std::string>;

TEST_F(KvhostOnPty, TimerCurrentValueAndSetValue) {
    ASSERT_TRUE(start_sim("T0005 = 42\nT0005.set = 100\nT0006 = 7\n"));
    // One request must serve both timers: the count of 2 goes into the RDS, and the reply carries
    // a comma-separated group for each timer. The second field is the current value (42) and the
    // third the set value (100).
    RunResult current = on_port({"read", "T5", "2", "--json", "--trace"});
    ASSERT_EQ(current.exit_code, 0) << describe(current);
    EXPECT_EQ(values_of(current), (Values{"T5=42", "T6=7"}));
    // The trace spells CR and LF as visible escapes, hence the doubled backslashes in the expected
    // text.
    EXPECT_EQ(json_trace(json_output(current)["trace"]),
              bracket("read", "RDS T0005 2\\r\\n", "0,0000000042,0000000100 0,0000000007,0000000000\\r\\n"));

    // PT5 names the set value of the same timer that T5 names, so this must give 100 and not 42.
    RunResult set = on_port({"read", "PT5", "--json"});
    EXPECT_EQ(values_of(set), (Values{"PT5=100"}));

    RunResult write = on_port({"write", "PT5", "250", "--trace"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    EXPECT_EQ(text_trace(write.out), bracket("write", "WS T0005 0000000250\\r\\n", "OK\\r\\n"));
    EXPECT_EQ(values_of(on_port({"read", "PT5", "--json"})), (Values{"PT5=250"}));
    // Current and set value share one device number, so a write sent to the wrong one would show
    // up here.
    EXPECT_EQ(values_of(on_port({"read", "T5", "--json"})), (Values{"T5=42"})) << "the current value moved";

    // Saving stops the simulator, so each read over the line has to come before this.
    const std::string saved = stop_sim_and_save();
    // Neighbouring timers share one saved line: 42 is T0005 and 7 is T0006, which nothing wrote
    // to.
    EXPECT_NE(saved.find("T0005 = 42 7\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("T0005.set = 250\n"), std::string::npos) << saved;
}

TEST_F(KvhostOnPty, ZRegisterAsA32BitValue) {
    ASSERT_TRUE(start_sim("Z01.D = -5\n"));
    // The line carries the unsigned form, 4294967296 - 5 = 4294967291; the signed format turns it
    // back into -5.
    RunResult read = on_port({"read", "ZD1", "--format", "signed", "--json", "--trace"});
    ASSERT_EQ(read.exit_code, 0) << describe(read);
    EXPECT_EQ(values_of(read), (Values{"ZD1=-5"}));
    EXPECT_EQ(json_trace(json_output(read)["trace"]), bracket("read", "RD Z01.D\\r\\n", "4294967291\\r\\n"));

    // 70000 is above 65535, so a write cut down to 16 bits could not read back the same.
    RunResult write = on_port({"write", "ZD2", "70000", "--trace"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    EXPECT_EQ(text_trace(write.out), bracket("write", "WR Z02.D 0000070000\\r\\n", "OK\\r\\n"));
    EXPECT_EQ(values_of(on_port({"read", "ZD2", "--json"})), (Values{"ZD2=70000"}));
    const std::string saved = stop_sim_and_save();
    EXPECT_NE(saved.find("Z01.D = 4294967291 70000\n"), std::string::npos) << saved;
}

TEST_F(KvhostOnPty, RelayBitForcedOnThenOff) {
    ASSERT_TRUE(start_sim());
    RunResult on = on_port({"force", "MR1203", "on", "--trace"});
    ASSERT_EQ(on.exit_code, 0) << describe(on);
    EXPECT_EQ(text_trace(on.out), bracket("force", "ST MR01203\\r\\n", "OK\\r\\n"));
    // Reading one relay on each side catches a force that landed on a neighbouring bit.
    EXPECT_EQ(values_of(on_port({"read", "MR1202", "3", "--json"})),
              (Values{"MR1202=0", "MR1203=1", "MR1204=0"}));
    // The word view must agree with the bit view: relay 1203 is bit 3 of the word that starts at
    // MR1200, and 1 << 3 = 8.
    EXPECT_EQ(values_of(on_port({"read", "MR1200.U", "--json"})), (Values{"MR1200.U=8"}));

    RunResult off = on_port({"force", "MR1203", "off", "--trace"});
    ASSERT_EQ(off.exit_code, 0) << describe(off);
    EXPECT_EQ(text_trace(off.out), bracket("force", "RS MR01203\\r\\n", "OK\\r\\n"));
    EXPECT_EQ(values_of(on_port({"read", "MR1203", "--json"})), (Values{"MR1203=0"}));
    const std::string saved = stop_sim_and_save();
    // The saved file lists only elements that are not 0, so the text "MR" appears in it only if
    // some relay was left on.
    EXPECT_EQ(saved.find("MR"), std::string::npos) << "a relay is still on: " << saved;
}

TEST_F(KvhostOnPty, BitOfADataWordForcedByReadingAndWritingTheWord) {
    ASSERT_TRUE(start_sim("DM00200 = 240\n"));  // bits 4 to 7
    RunResult on = on_port({"force", "DM200.3", "on", "--trace"});
    ASSERT_EQ(on.exit_code, 0) << describe(on);
    // The read must come first, because the write sends the whole word and has to carry the other
    // bits along: 240 + 8 = 248, with bits 4 to 7 still set.
    EXPECT_EQ(text_trace(on.out), bracket("read", "RD DM00200\\r\\n", "00240\\r\\n") +
                                      bracket("write", "WR DM00200 00248\\r\\n", "OK\\r\\n"));

    // Clearing starts from the word the first force left behind: 248 - 16 = 232. Bit 3 must
    // survive it, which the two-bit read below confirms.
    RunResult off = on_port({"force", "DM200.4", "off"});
    ASSERT_EQ(off.exit_code, 0) << describe(off);
    EXPECT_EQ(values_of(on_port({"read", "DM200", "--json"})), (Values{"DM200=232"}));
    EXPECT_EQ(values_of(on_port({"read", "DM200.3", "2", "--json"})), (Values{"DM200.3=1", "DM200.4=0"}));
    const std::string saved = stop_sim_and_save();
    EXPECT_NE(saved.find("DM00200 = 232\n"), std::string::npos) << saved;
}

TEST_F(KvhostOnPty, RelayWordWrittenAndReadAsWordAndAsBits) {
    ASSERT_TRUE(start_sim());
    // The hex format affects only what the user types and sees; the request carries the same
    // number in decimal, 0x1234 = 4660.
    RunResult write = on_port({"write", "MR1300.U", "0x1234", "--format", "hex", "--trace"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    EXPECT_EQ(text_trace(write.out), bracket("write", "WR MR01300.U 04660\\r\\n", "OK\\r\\n"));
    EXPECT_EQ(values_of(on_port({"read", "MR1300.U", "--format", "hex", "--json"})),
              (Values{"MR1300.U=0x1234"}));
    // 0x1234: bits 2, 4, 5, 9 and 12.
    EXPECT_EQ(values_of(on_port({"read", "MR1302", "4", "--json"})),
              (Values{"MR1302=1", "MR1303=0", "MR1304=1", "MR1305=1"}));
    const std::string saved = stop_sim_and_save();
    EXPECT_NE(saved.find("MR01300.U = 4660\n"), std::string::npos) << saved;
}

// Several bits or contacts at a device's end: every address named exists,
// so each is read, the driver's words kept inside the device (a request
// that starts at its first bit, or one request a contact where the device
// ends inside a word), and the values are the controller's.
TEST_F(KvhostOnPty, BitsAndContactsAtTheEndOfADeviceAreRead) {
    // The seeded elements lie at or next to the end of their device, so a range that is shifted by
    // one gives a different pattern of zeros and ones.
    ASSERT_TRUE(
        start_sim("CTC1.contact = 1\nT3999.contact = 1\nB3FFF = 1\nMR99915 = 1\nCR07914 = 1\nR59915 = "
                  "1\nLR99914 = 1\n"));
    const struct {
        std::vector<std::string> args;
        Values values;
    } cases[] = {
        {{"read", "CTC0", "2", "--contact"}, {"CTC0=0", "CTC1=1"}},
        {{"read", "CTC1", "3", "--contact"}, {"CTC1=1", "CTC2=0", "CTC3=0"}},
        {{"read", "T3992", "8", "--contact"},
         {"T3992=0", "T3993=0", "T3994=0", "T3995=0", "T3996=0", "T3997=0", "T3998=0", "T3999=1"}},
        {{"read", "B3FFE", "2"}, {"B3FFE=0", "B3FFF=1"}},
        {{"read", "MR99914", "2"}, {"MR99914=0", "MR99915=1"}},
        {{"read", "CR7914", "2"}, {"CR7914=1", "CR7915=0"}},
        {{"read", "R59914", "2"}, {"R59914=0", "R59915=1"}},
        {{"read", "LR99914", "2"}, {"LR99914=1", "LR99915=0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        RunResult run = on_port(args);
        // A failed case does not end the loop, so one run reports every range that goes wrong; the
        // start address printed with the values tells which.
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_EQ(values_of(run), c.values) << c.args[1];
    }
    // A dump of them is a memory file with every one of them.
    const struct {
        std::vector<std::string> args;
        const char* lines;
    } dumps[] = {
        {{"dump", "CTC0", "4", "--contact"}, "CTC0.contact = 0 1 0 0\n"},
        {{"dump", "T3992", "8", "--contact"}, "T3992.contact = 0 0 0 0 0 0 0 1\n"},
        {{"dump", "B3FF8", "8"}, "B3FF8 = 0 0 0 0 0 0 0 1\n"},
    };
    for (const auto& dump : dumps) {
        RunResult run = on_port(dump.args);
        // Unlike the reads above, a failed dump ends the test, since its output would not be worth
        // comparing.
        ASSERT_EQ(run.exit_code, 0) << describe(run);
        // Skips the first line, the comment that names the dump, and compares all the rest, so an
        // extra line of values fails as well.
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), dump.lines) << dump.args[1];
    }
    // No request reached past the ends.
    for (const char* beyond : {"RDS CTC0 8", "RDS CTC8", "RDS T4000", "E0"}) {
        // The log covers every read and dump above, so a single request that overran is found even
        // if the values printed were right. T4000, for example, is one past the last timer read,
        // T3999.
        EXPECT_EQ(sim_.log().find(beyond), std::string::npos) << beyond << " in\n" << sim_.log();
    }
}

}  // namespace
}  // namespace kvpty
