// The simulator's command layer, one command line after another from the
// input (split at CR). What must hold for every line:
//   - the answer is one frame: it ends in CR LF and has no other CR or LF;
//   - it fits the longest reply the layer can give (its item limit);
//   - the same lines on a second controller give the same answers and the
//     same memory (nothing depends on stale or uninitialised state);
//   - a read ("RD", "RDS") and any error reply leave the memory as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/controller.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The longest item of a data reply ("s,cccccccccc,pppppppppp" and its blank).
constexpr size_t LongestItem = 24;

bool is_one_frame(const std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
        return false;
    }
    return text.find_first_of("\r\n") == text.size() - 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two controllers take the same lines in turn: `twin` first, so that
    // before `controller` takes a line its memory is the memory before the
    // line (no copy of the memory needed).
    kv::sim::Controller controller;
    kv::sim::Controller twin;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\r', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;

        const kv::sim::Answer answer = twin.execute(line);
        FUZZ_CHECK(is_one_frame(answer.text));
        FUZZ_CHECK(answer.text.size() <= kv::sim::Controller::MaxItems * LongestItem + 2);
        if (answer.new_rate != 0) {
            FUZZ_CHECK(answer.text == "OK\r\n");
        }
        const bool read = line.substr(0, 2) == "RD";
        if (read || answer.text[0] == 'E') {
            FUZZ_CHECK(twin.memory() == controller.memory());
        }

        const kv::sim::Answer again = controller.execute(line);
        FUZZ_CHECK(again.text == answer.text && again.new_rate == answer.new_rate);
        FUZZ_CHECK(twin.bracket_open() == controller.bracket_open());
    }
    FUZZ_CHECK(twin.memory() == controller.memory());
    return 0;
}
