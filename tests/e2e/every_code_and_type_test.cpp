// Every device code with every data type, a few counts and an offset, read
// and written against the simulated controller over random memory, and
// checked against the reference models: what a read stores, what a write
// changes (the whole memory compared), what each of them refuses, and a
// read of what was written giving back the caller's bytes.
#include "sim/prng.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/memory_seeding.h"
#include "tests/e2e/write_model.h"

namespace kv::test {
namespace {

constexpr uint8_t AllDataTypes[] = {1, 2, 3, 4, 5, 7};
// One element, a few, and (for the words) more than one write command.
constexpr uint16_t Counts[] = {1, 3, 9};

// A request a little into the device's row, with an offset, so that both
// the address and the offset arithmetic take part.
Request near_start(const DeviceModel& model, uint8_t data_type, uint16_t count) {
    Request r;
    r.code = model.code;
    r.data_type = data_type;
    r.count = count;
    r.offset = 1;
    switch (model.shape) {
        case Shape::Contact:
            r.bit = static_cast<uint16_t>(first_element(model));
            break;
        case Shape::Bits:
            r.address = first_element(model) / 16 + 2;
            r.bit = 13;
            break;
        case Shape::RelayWord:
            r.address = first_element(model) / 16 + 2;
            break;
        case Shape::WordBit:
            r.address = first_element(model) + 2;
            r.bit = 21;
            break;
        default:
            r.address = first_element(model);
            break;
    }
    return r;
}

TEST_F(EndToEndTest, ReadOfEveryCodeAndDataType) {
    sim::SplitMix64 rng(0x52454144);
    for (const DeviceModel& model : device_models()) {
        for (const uint8_t type : AllDataTypes) {
            for (const uint16_t count : Counts) {
                const Request r = near_start(model, type, count);
                SCOPED_TRACE(describe(r));
                start(19200);
                ReadPrediction p = predict_read(memory(), r);
                if (p.outcome != ReadOutcome::RejectedAtOnce) {
                    seed_window(memory(), model, p.first, p.elements, rng);
                    p = predict_read(memory(), r);
                }
                set_request(r);
                const int32_t result = read();
                check_read(p, result, p.outcome == ReadOutcome::Stored ? -1 : 7);
                if (p.outcome == ReadOutcome::RejectedAtOnce) {
                    EXPECT_TRUE(host.transcript().empty());
                }
                if (p.outcome == ReadOutcome::RejectedAfterSetUp) {
                    EXPECT_TRUE(heard_commands().empty());
                }
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST_F(EndToEndTest, WriteOfEveryCodeAndDataType) {
    sim::SplitMix64 rng(0x5752495445);
    // Every code the read takes, and a few it does not know.
    std::vector<DeviceModel> models = device_models();
    for (const uint16_t code : {22, 127, 139}) {
        models.push_back(
            DeviceModel{code, "unknown", sim::Device::DM, sim::Field::Value, Shape::Word16, false});
    }
    for (const DeviceModel& model : models) {
        for (const uint8_t type : AllDataTypes) {
            for (const uint16_t count : Counts) {
                const Request r = near_start(model, type, count);
                SCOPED_TRACE(describe(r));
                start(38400);
                const ReadPrediction window = predict_read(memory(), r);
                if (window.outcome != ReadOutcome::RejectedAtOnce) {
                    seed_window(memory(), model, window.first, window.elements, rng);
                }
                std::vector<uint8_t> data(caller_buffer_size(type, count));
                for (uint8_t& byte : data) {
                    byte = static_cast<uint8_t>(rng.next());
                }
                const sim::Memory before = memory();
                sim::Memory expected = memory();
                const WriteOutcome outcome = predict_write(expected, r, data);

                set_request(r);
                buffer.fill(data);
                request.data = buffer.data();
                const int32_t result = write();
                EXPECT_EQ(buffer.contents(), data) << "the write changed the caller's data";
                switch (outcome) {
                    case WriteOutcome::RejectedAtOnce:
                        EXPECT_EQ(result, 0);
                        EXPECT_TRUE(status_is(71));
                        EXPECT_TRUE(host.transcript().empty());
                        EXPECT_TRUE(memory() == before);
                        break;
                    case WriteOutcome::RejectedAfterSetUp:
                        EXPECT_EQ(result, 0);
                        EXPECT_TRUE(status_is(71));
                        EXPECT_TRUE(heard_commands().empty());
                        EXPECT_TRUE(memory() == before);
                        break;
                    case WriteOutcome::OutOfRange:
                        // Commands before the one out of range have been carried out.
                        EXPECT_EQ(result, 0);
                        EXPECT_TRUE(status_is(71));
                        break;
                    case WriteOutcome::Written:
                        EXPECT_EQ(result, 1);
                        EXPECT_TRUE(status_untouched());
                        EXPECT_TRUE(memory() == expected) << "memory after the write:\n"
                                                          << memory_text(memory()) << "expected:\n"
                                                          << memory_text(expected);
                        // Read back, where the read takes the request (it
                        // reads relay words in words only).
                        set_request(r);
                        if (window.outcome == ReadOutcome::Stored) {
                            EXPECT_EQ(read(), 1);
                            EXPECT_EQ(buffer.contents(), data) << "read back";
                        } else {
                            EXPECT_EQ(read(), 0);
                            EXPECT_TRUE(status_is(7));
                        }
                        break;
                }
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kv::test
