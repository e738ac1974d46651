// An error in a text file, at the place an editor goes to: the file, the
// line and column of the key at fault, the key's full name and what is
// wrong with it. Tag files and kvgate's configuration report this way.
#pragma once

#include <cstdint>
#include <string>

namespace kvclient {

struct SourceError {
    std::string file;
    uint32_t line = 0;    // 1-based; 0 when the file could not be read at all
    uint32_t column = 0;  // 1-based
    std::string key;      // "tag[2].format", "line.baud", ...; empty for a syntax error
    std::string message;

    // FILE:LINE:COLUMN: KEY: MESSAGE (without "KEY: " when there is no
    // key); FILE: MESSAGE for a file that could not be read at all.
    std::string text() const {
        const std::string place =
            line == 0 ? file + ": " : file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        return place + (key.empty() ? std::string() : key + ": ") + message;
    }
};

}  // namespace kvclient
