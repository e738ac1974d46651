#include "client/memory_check.h"

#include "sim/memory.h"
#include "sim/memory_file.h"

namespace kvclient {

std::string memory_text_problem(std::string_view text) {
    kv::sim::Memory memory;
    std::string error;
    return kv::sim::load_memory_text(text, memory, &error) ? std::string() : error;
}

}  // namespace kvclient
