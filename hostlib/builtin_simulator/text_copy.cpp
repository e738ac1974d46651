/*
 * Reports the text's length in every case and copies only when the closing NUL fits too: five
 * characters need size 6, while size 5 stores an empty text and returns PELKOR_TOO_SMALL.
 */
#include "hostlib/builtin_simulator/text_copy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vexon/pelkor_host.h"

namespace kv::builtin_sim {

int32_t copy_text(const std::string& text, char* buffer, uint32_t size, uint32_t* length) {
    *length = static_cast<uint32_t>(std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
    if (text.size() >= size) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return PELKOR_TOO_SMALL;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return PELKOR_OK;
}

}  // namespace kv::builtin_sim
