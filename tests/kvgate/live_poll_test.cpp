// kvgate's poll plan on a live line when one tag cannot be read: a
// controller without one of the elements (kv-sim --absent, a model with
// less memory) refuses every read that takes it in.
#include <gtest/gtest.h>

#include <thread>

#include "live_fixture.h"

namespace kvgate_live {
namespace {

class SmallerController : public KvgateLive {
  protected:
    std::vector<std::string> sim_options() const override { return {"--absent", "DM60002"}; }
};

TEST_F(SmallerController, AnElementTheControllerLacksFailsOnlyItsTagWhichBacksOff) {
    // a, b, lost and c are neighbours (one read while all is well); eight
    // more tags each need a read of their own, every 100 ms.
    GatewayFile file = gateway_file();
    file.timeout_ms = 100;
    file.retries = 2;  // a refusal costs two cycles of a whole time-out each
    file.tags = {Tag("a", "DM60000").at(0), Tag("b", "DM60001").at(1), Tag("lost", "DM60002").at(2),
                 Tag("c", "DM60003").at(3)};
    for (uint32_t i = 0; i < 8; ++i) {
        file.tags.push_back(Tag("em" + std::to_string(i), "EM" + std::to_string(i * 10)).at(10 + i));
    }
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();

    // lost's neighbours are read (the refused read is taken again tag by
    // tag), lost alone is stale.
    MbpollResult neighbours;
    EXPECT_TRUE(eventually(
        [&] {
            neighbours = mbpoll_read(scratch_.path(), modbus_, 4, 0, 2);
            return neighbours.exit_code == 0;
        },
        kvpty::Milliseconds(5000)))
        << neighbours.out << gateway.log();
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 3, 1).exit_code, 0) << gateway.log();
    EXPECT_TRUE(refused_stale(mbpoll_read(scratch_.path(), modbus_, 4, 2, 1))) << gateway.log();

    // It backs off: tried ever less often (two commands a try: the
    // driver repeats a refused command's cycle once), so that every other
    // tag keeps its interval.
    EXPECT_TRUE(eventually(
        [&] { return gateway.log().find("it is tried every 1600 ms at most") != std::string::npos; },
        kvpty::Milliseconds(5000)))
        << gateway.log();
    std::this_thread::sleep_for(kvpty::Milliseconds(1500));
    const std::string frames = sim_.log();
    // About 4 s in: tries at 0, 0.2, 0.6, 1.4 and 3 s, where a try every
    // interval would have been some 16 of them.
    EXPECT_LE(occurrences(frames, "host>sim 115200 \"RD DM60002\""), 12u) << gateway.log();
    EXPECT_GE(occurrences(frames, "host>sim 115200 \"RD EM00000\""), 25u) << gateway.log();
    MbpollResult figures = mbpoll_read(scratch_.path(), modbus_, 3, 1006, 1);
    EXPECT_EQ(figures.values[1006], "1") << "stale tags\n" << gateway.log();
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 10, 8).exit_code, 0) << gateway.log();
    const std::string log = gateway.log();
    EXPECT_NE(log.find("tag lost (DM60002) cannot be read: the controller has no DM60002"), std::string::npos)
        << log;
    // The line fell behind while lost's tries took it; the warning says why.
    EXPECT_NE(log.find("the line cannot keep up"), std::string::npos) << log;
    EXPECT_NE(log.find("on reads that failed (lost)"), std::string::npos) << log;
    EXPECT_NE(log.find(": failing tags take the line's time"), std::string::npos) << log;
    EXPECT_EQ(log.find("the poll plan asks for more reads"), std::string::npos) << log;
    EXPECT_EQ(gateway.stop(), 0) << log;
}

}  // namespace
}  // namespace kvgate_live
