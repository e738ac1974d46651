// The memory-file loader on any text. What must hold:
//   - a text that fails to load leaves the memory exactly as it was, and
//     says why ("line N: ...");
//   - a text that loads, saved and loaded into a cleared memory, gives the
//     same memory; and saving that memory gives the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/memory.h"
#include "sim/memory_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Loaded over a memory that is not empty, so that "unchanged" means
    // something.
    kv::sim::Memory memory;
    memory.set(kv::sim::Device::DM, 100, 1234);
    memory.set(kv::sim::Device::MR, 1203, 1);
    const kv::sim::Memory before = memory;

    std::string error;
    if (!kv::sim::load_memory_text(text, memory, &error)) {
        FUZZ_CHECK(memory == before);
        FUZZ_CHECK(error.compare(0, 5, "line ") == 0);
        return 0;
    }
    const std::string saved = kv::sim::save_memory_text(memory);
    kv::sim::Memory reloaded;
    std::string reload_error;
    FUZZ_CHECK(kv::sim::load_memory_text(saved, reloaded, &reload_error));
    FUZZ_CHECK(reloaded == memory);
    FUZZ_CHECK(kv::sim::save_memory_text(reloaded) == saved);
    return 0;
}
