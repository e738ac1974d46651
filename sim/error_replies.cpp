/*
 * Builds the four-character error reply from whatever digit it is given and separately looks up a
 * short name for one, so a digit without a table row still makes a reply and gets a fallback name.
 */
#include "sim/error_replies.h"

namespace kv::sim {
namespace {

struct ErrorName {
    char digit;
    const char* name;
};

constexpr ErrorName error_names[] = {
    {'0', "device number error"},    {'1', "command error"},   {'2', "other controller error"},
    {'3', "other controller error"}, {'4', "write-protected"}, {'5', "other controller error"},
};

}  // namespace

std::string error_reply(char digit) {
    return std::string{'E', digit, '\r', '\n'};
}

const char* error_name(char digit) {
    for (const ErrorName& e : error_names)
        if (e.digit == digit) return e.name;
    return "unknown error digit";
}

}  // namespace kv::sim
