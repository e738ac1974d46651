#include "value_store.h"

#include <gtest/gtest.h>

#include "tag_fixture.h"

namespace kvgate {
namespace {

struct Recorder : UpdateSink {
    std::vector<size_t> changed;
    void tag_changed(size_t tag) override { changed.push_back(tag); }
};

TEST(KvgateValueStore, QualityFollowsReadsAndAgeAndEveryChangeIsReported) {
    const TagFixture fixture(tag_text("a", "DM0", 0, 100) + tag_text("b", "DM1", 1, 1000));
    ValueStore store(fixture.map, fixture.intervals());
    Recorder recorder;
    store.set_sink(&recorder);
    std::vector<uint16_t> out;

    // Never read: stale.
    EXPECT_EQ(store.read(Space::Holding, 0, 2, 0, out), ReadAnswer::Stale);
    EXPECT_EQ(store.stale_tags(0), 2u);

    store.store(0, {5}, 1000);
    store.store(1, {6}, 1000);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(store.read(Space::Holding, 0, 2, 1000, out), ReadAnswer::Ok);
    EXPECT_EQ(out, (std::vector<uint16_t>{5, 6}));

    // The same value again is no change; a new one is.
    store.store(0, {5}, 1100);
    store.store(1, {7}, 1100);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1, 1}));

    // a's interval is 100 ms: stale once its last read is over 300 ms old.
    store.check_quality(1400);
    EXPECT_EQ(recorder.changed.size(), 3u);
    store.check_quality(1401);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1, 1, 0}));
    EXPECT_EQ(store.read(Space::Holding, 1, 1, 1401, out), ReadAnswer::Ok);
    EXPECT_EQ(store.read(Space::Holding, 0, 1, 1401, out), ReadAnswer::Stale);

    // A failed read makes b stale at once, reported once.
    store.failed(1);
    store.failed(1);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1, 1, 0, 1}));
    EXPECT_TRUE(store.snapshot(1, 1600).stale);
    EXPECT_EQ(store.snapshot(1, 1600).registers, std::vector<uint16_t>{7});  // the last value is kept

    // A good read brings it back, and is reported though the value is the same.
    store.store(1, {7}, 1700);
    EXPECT_EQ(recorder.changed.back(), 1u);
    EXPECT_EQ(recorder.changed.size(), 6u);
    EXPECT_FALSE(store.snapshot(1, 1700).stale);

    // A register with no tag, anywhere in the range.
    EXPECT_EQ(store.read(Space::Holding, 1, 2, 1700, out), ReadAnswer::NotMapped);
    EXPECT_EQ(store.read(Space::Coil, 0, 1, 1700, out), ReadAnswer::NotMapped);
}

}  // namespace
}  // namespace kvgate
