// Handing a text to a host's buffer of a given size, whole or not at all.
#pragma once

#include <cstdint>
#include <string>

namespace kv::builtin_sim {

// *length gets text's length without its closing NUL. When buffer holds
// more than that (size > *length) the text and a NUL go into it: PELKOR_OK.
// Otherwise PELKOR_TOO_SMALL, and a buffer of at least one byte gets an
// empty text, so that a cut text is never taken for a whole one. buffer may
// be null when size is 0.
int32_t copy_text(const std::string& text, char* buffer, uint32_t size, uint32_t* length);

}  // namespace kv::builtin_sim
