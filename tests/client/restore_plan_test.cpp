// A memory file to the requests that restore it: every form of the file
// lands on the device, data type and bytes the driver needs, adjacent lines
// of a word device share one write, and anything kvhost cannot put back
// refuses the whole file.
#include "client/restore_plan.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kvclient {
namespace {

// One line per request: "write LABEL code/type/count bytes" or "force LABEL on|off".
std::string describe(const RestorePlan& plan) {
    std::string text;
    for (const RestoreStep& step : plan.steps) {
        if (step.force) {
            text += "force " + step.label + " " + std::to_string(step.force_plan.address.device_code) +
                    (step.force_plan.on ? " on\n" : " off\n");
            continue;
        }
        const WritePlan& write = step.write_plan;
        text += "write " + step.label + " " + std::to_string(write.address.device_code) + "/" +
                std::to_string(write.data_type) + "/" + std::to_string(write.count);
        for (uint8_t byte : write.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

struct RestoreCase {
    const char* file;
    const char* requests;
};

const RestoreCase restore_cases[] = {
    {"DM00010 = 5 -1\n", "write DM10 0/2/2 05 00 FF FF\n"},
    {"DM00010.D = 70000\n", "write DM10 0/2/2 70 11 01 00\n"},
    {"Z01 = 1\nZ01.D = -2\n", "write Z1 5/2/1 01 00\nwrite ZD1 16/3/1 FE FF FF FF\n"},
    {"T0005 = 42\nT0005.set = 100\nT0005.contact = 1\n",
     "write T5 12/3/1 2A 00 00 00\nwrite PT5 9/3/1 64 00 00 00\nforce T5 133 on\n"},
    {"C0001.set = 3\nCTC0.set = 9\nCTC1.contact = 0\nCTH1 = 0x10\n",
     "write PC1 10/3/1 03 00 00 00\nwrite PCTC0 8/3/1 09 00 00 00\nforce CTC1 132 off\n"
     "write CTH1 7/3/1 10 00 00 00\n"},
    {"CR0105 = 1 0\n00115 = 1\n", "force CR105 128 on\nforce CR106 128 off\nforce R115 131 on\n"},
    {"MR01515 = 1 1\n", "force MR1515 129 on\nforce MR1600 129 on\n"},
    {"MR00300.U = 7 8\nMR00300.D = 0x00020001\n",
     "write MR300.U 19/2/2 07 00 08 00\nwrite MR300.U 19/2/2 01 00 02 00\n"},
    {"B002A = 1\nW001A = 0x1234\n", "force B2A 138 on\nwrite W1A 14/2/1 34 12\n"},
    {"B0010.U = 0x8001\n",
     "force B10 138 on\nforce B11 138 off\nforce B12 138 off\nforce B13 138 off\nforce B14 138 off\n"
     "force B15 138 off\nforce B16 138 off\nforce B17 138 off\nforce B18 138 off\nforce B19 138 off\n"
     "force B1A 138 off\nforce B1B 138 off\nforce B1C 138 off\nforce B1D 138 off\nforce B1E 138 off\n"
     "force B1F 138 on\n"},
    // Adjacent lines of one device join; a gap, another device or a
    // different element size starts a new write.
    {"# a dump\nDM0 = 1\nDM1 = 2 3\n\nDM4 = 4\nEM5 = 5\nEM6.D = 6\n",
     "write DM0 0/2/3 01 00 02 00 03 00\nwrite DM4 0/2/1 04 00\nwrite EM5 3/2/3 05 00 06 00 00 00\n"},
    {"T0001 = 1\nT0002 = 2\nT0001.set = 3\n",
     "write T1 12/3/2 01 00 00 00 02 00 00 00\nwrite PT1 9/3/1 03 00 00 00\n"},
};

TEST(RestorePlan, EveryFormOfTheFileBecomesItsRequests) {
    for (const RestoreCase& c : restore_cases) {
        RestorePlan plan;
        const PlanResult planned = plan_restore(c.file, plan);
        ASSERT_TRUE(planned.ok) << c.file << planned.error;
        EXPECT_EQ(describe(plan), c.requests) << c.file;
    }
}

TEST(RestorePlan, CountsElementsAndKeepsTheFirstLineOfAMergedWrite) {
    RestorePlan plan;
    ASSERT_TRUE(plan_restore("\nDM0 = 1\nDM1 = 2 3\nMR00000 = 1\n", plan).ok);
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].line, 2u);
    EXPECT_EQ(plan.steps[0].elements, 3u);
    EXPECT_EQ(plan.steps[1].line, 4u);
    EXPECT_EQ(plan.elements, 4u);
}

// The digital trimmers are in every file kv-sim saves: their lines are
// passed over, each named, and the rest is planned.
TEST(RestorePlan, ReadOnlyDevicesArePassedOverAndNamed) {
    RestorePlan plan;
    ASSERT_TRUE(plan_restore("DM0 = 1\nAT3 = 5 6\nDM1 = 2\n", plan).ok);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.elements, 2u);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].line, 2u);
    EXPECT_EQ(plan.skipped[0].label, "AT3");
    EXPECT_EQ(plan.skipped[0].elements, 2u);
    EXPECT_EQ(plan.skipped[0].why, "AT (digital trimmer) is read-only: only the controller sets it");
}

TEST(RestorePlan, AnyBadLineRefusesTheWholeFile) {
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"DM0 = 1\nDM1\n", "line 2: expected DEVICE = VALUE"},
        {"DM0 = 1\nDM1 = 65536\n", "line 2: bad value \"65536\""},
        {"CTC0 = 5\n", "line 1: a CTC's current value is its CTH's: set the CTH"},
        {"MR00105.U = 1\n", "line 1: a relay word starts at bit 00 of its channel"},
        {"DM0.set = 1\n", "line 1: only T, C and CTC have a set value and a contact"},
        {"DM65534 = 1 2\n", "line 1: the values run past the end of the device"},
        {"# nothing\n\n", "the file names no device"},
    };
    for (const auto& c : cases) {
        RestorePlan plan;
        plan.elements = 99;
        const PlanResult planned = plan_restore(c.file, plan);
        EXPECT_FALSE(planned.ok) << c.file;
        EXPECT_EQ(planned.error, c.error) << c.file;
        EXPECT_EQ(plan.elements, 99u) << "a refused file leaves the plan alone";
    }
}

}  // namespace
}  // namespace kvclient
