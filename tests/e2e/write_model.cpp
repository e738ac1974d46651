/*
 * Works out a write in two stages: it first settles whether and when the request is refused, then
 * sets the elements one by one in the given memory. The checks follow the order in which a refusal
 * can arise: before the link, after set-up, at the controller. The memory changes only after all
 * of them have passed, so a refused request leaves it as it was.
 */
#include "tests/e2e/write_model.h"

namespace kv::test {
namespace {

bool writable(uint16_t code) {
    return code <= 21 && code != 6 && code != 11;
}

// The data must hold both bytes of the word, as the index is not checked.
uint32_t word_at(const std::vector<uint8_t>& data, size_t index) {
    return data[2 * index] | static_cast<uint32_t>(data[2 * index + 1]) << 8;
}

}  // namespace

WriteOutcome predict_write(sim::Memory& memory, const Request& r, const std::vector<uint8_t>& data) {
    const Start start = resolve_start(r);
    const DeviceModel* model = model_of(r.code);
    if (!start.valid || !writable(r.code) || model == nullptr) {
        return WriteOutcome::RejectedAtOnce;
    }
    const uint8_t t = r.data_type;
    if (t != 2 && t != 3 && t != 4 && t != 7) {
        return WriteOutcome::RejectedAfterSetUp;
    }
    const uint32_t c = r.count;
    const bool values32 = model->shape == Shape::Value32;
    // Values of the command: 16-bit words (ZD too), or 32-bit values.
    const uint32_t n = values32 ? (t == 3   ? c
                                   : t == 7 ? 2 * c
                                            : (c + 1) / 2)
                                : (t == 3   ? 2 * c
                                   : t == 7 ? 4 * c
                                            : c);
    // Ten ZD words fill five registers; ten relay words cover 160 relays.
    const uint32_t elements = model->shape == Shape::Register    ? (n + 1) / 2
                              : model->shape == Shape::RelayWord ? 16 * n
                                                                 : n;
    const uint32_t first = model->shape == Shape::RelayWord ? start.address * 16 : start.address;
    // Relies on a count of at least 1, as zero elements would put the last before the first. The
    // 64-bit sum cannot wrap round into the valid range.
    const uint64_t last = static_cast<uint64_t>(first) + elements - 1;
    if (first < first_element(*model) || last > last_element(*model)) {
        return WriteOutcome::OutOfRange;
    }

    switch (model->shape) {
        case Shape::Value32:
            for (uint32_t i = 0; i < n; ++i) {
                // A request in words with an odd count ends in a value whose
                // high half the caller did not give: it is written as 0.
                const bool half = (t == 2 || t == 4) && c % 2 == 1 && i + 1 == n;
                // For words 1, 2, 3 the values are 1 + 2 * 65536 = 131073 and then 3; reading a
                // fourth word would run past the data.
                const uint32_t value = word_at(data, 2 * i) | (half ? 0 : word_at(data, 2 * i + 1) << 16);
                set_element(memory, *model, first + i, value);
            }
            break;
        case Shape::Register:
            for (uint32_t j = 0; j < elements; ++j) {
                // Here n counts words, so an odd n leaves the last register without a high word,
                // and it gets 0.
                const uint32_t high = 2 * j + 1 < n ? word_at(data, 2 * j + 1) : 0;
                set_element(memory, *model, first + j, word_at(data, 2 * j) | high << 16);
            }
            break;
        case Shape::RelayWord:
            for (uint32_t i = 0; i < n; ++i) {
                // Bit 0 goes to the lowest relay of the channel: 0x8001 sets relays 0 and 15 and
                // clears the fourteen between.
                for (uint32_t k = 0; k < 16; ++k) {
                    set_element(memory, *model, first + 16 * i + k, (word_at(data, i) >> k) & 1u);
                }
            }
            break;
        default:
            for (uint32_t i = 0; i < n; ++i) {
                set_element(memory, *model, first + i, word_at(data, i));
            }
            break;
    }
    return WriteOutcome::Written;
}

}  // namespace kv::test
