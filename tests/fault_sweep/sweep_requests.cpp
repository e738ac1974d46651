/*
 * Builds the table of sweep requests together with the seeds and checks its rows point to. A row
 * pairs the function that fills the controller's memory with the expected outcome: bytes for a
 * read, a predicate over the memory for a write or force. Seeds and expected bytes come from the
 * same word formulas, so the two sides cannot drift apart.
 */
#include "tests/fault_sweep/sweep_requests.h"

namespace kv::test {
namespace {

using sim::Device;

constexpr uint16_t Dm = 0;
constexpr uint16_t Zd = 16;
constexpr uint16_t MrBit = 129;
constexpr uint16_t DmBit = 135;
constexpr uint8_t Word = 2;

// The cast keeps the low 16 bits: index 1 gives 1308, while index 51 gives 66158, which wraps to
// 622.
uint16_t dm_seed(uint32_t index) {
    return static_cast<uint16_t>(index * 1297u + 11u);
}

void seed_dm(sim::Memory& memory) {
    // Fills DM 100 to 159, which covers the longest read (50 words from 100) and ten words beyond
    // it.
    for (uint32_t index = 0; index < 60; ++index) {
        memory.set_word(Device::DM, 100 + index, dm_seed(index));
    }
    memory.set_word(Device::DM, 300, 0x1234);
}

// The values of the 8-value write.
uint16_t written_word(uint32_t index) {
    // Falls from 60000 to 10993 over indexes 0 to 7 without wrapping; the values all differ, so
    // swapped words fail the check.
    return static_cast<uint16_t>(60000u - index * 7001u);
}

// `count` words as the caller's buffer holds them, low byte first.
std::vector<uint8_t> word_bytes(uint32_t count, uint16_t (*word)(uint32_t index)) {
    std::vector<uint8_t> bytes;
    for (uint32_t index = 0; index < count; ++index) {
        bytes.push_back(static_cast<uint8_t>(word(index)));
        bytes.push_back(static_cast<uint8_t>(word(index) >> 8));
    }
    return bytes;
}

std::vector<uint8_t> dm_bytes(uint32_t count) {
    return word_bytes(count, dm_seed);
}

std::vector<uint8_t> eight_words() {
    return word_bytes(8, written_word);
}

bool eight_words_written(const sim::Memory& memory) {
    for (uint32_t index = 0; index < 8; ++index) {
        if (memory.word(Device::DM, 2000 + index) != written_word(index)) {
            return false;
        }
    }
    return true;
}

// Four words are two registers, low word first.
bool zd_written(const sim::Memory& memory) {
    // The row's bytes 21 43 65 87 are the words 0x4321 and 0x8765, which join to 0x87654321.
    return memory.value(Device::Z, 3) == 0x87654321u && memory.value(Device::Z, 4) == 0x0000FFFEu;
}

bool mr_set(const sim::Memory& memory) {
    // The memory numbers relay bits in one run, 16 to an address, so address 12 bit 3 is bit 195.
    return memory.bit(Device::MR, 12 * 16 + 3);
}

bool dm_bit_set(const sim::Memory& memory) {
    // Bit 3 is clear in the seeded 0x1234, and setting it gives 0x123C; comparing the whole word
    // also catches a change to its other bits.
    return memory.word(Device::DM, 300) == 0x123C;
}

}  // namespace

const std::vector<SweepRequest>& sweep_requests() {
    // Built once, on the first call. Reads have a null done, so callers must look at the operation
    // before calling it.
    static const std::vector<SweepRequest> requests = {
        {"first read at 9600", 9600, false, SweepOperation::Read, Dm, 100, 0, Word, 2,
         std::vector<uint8_t>(4), seed_dm, dm_bytes(2), nullptr},
        {"first read at 38400, with the speed change", 38400, false, SweepOperation::Read, Dm, 100, 0, Word,
         2, std::vector<uint8_t>(4), seed_dm, dm_bytes(2), nullptr},
        {"a 50-word DM read in two commands", 9600, true, SweepOperation::Read, Dm, 100, 0, Word, 50,
         std::vector<uint8_t>(100), seed_dm, dm_bytes(50), nullptr},
        {"an 8-value write",
         9600,
         true,
         SweepOperation::Write,
         Dm,
         2000,
         0,
         Word,
         8,
         eight_words(),
         seed_dm,
         {},
         eight_words_written},
        {"a ZD write",
         9600,
         true,
         SweepOperation::Write,
         Zd,
         3,
         0,
         Word,
         4,
         {0x21, 0x43, 0x65, 0x87, 0xFE, 0xFF, 0x00, 0x00},
         seed_dm,
         {},
         zd_written},
        {"a relay force", 9600, true, SweepOperation::Force, MrBit, 12, 3, 1, 1, {1}, seed_dm, {}, mr_set},
        {"a DM-bit force, read then write",
         9600,
         true,
         SweepOperation::Force,
         DmBit,
         300,
         3,
         1,
         1,
         {1},
         seed_dm,
         {},
         dm_bit_set},
    };
    return requests;
}

}  // namespace kv::test
