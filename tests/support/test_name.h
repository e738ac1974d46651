// A case's description as a test name: GoogleTest takes only letters,
// digits and underscores there.
#pragma once

#include <cctype>
#include <string>

namespace kv::test {

inline std::string test_name_of(std::string description) {
    for (char& ch : description) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return description;
}

}  // namespace kv::test
