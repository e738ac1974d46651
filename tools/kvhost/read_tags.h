// The arguments of `kvhost read`, shared by its two forms: ADDRESS [COUNT]
// (commands/read.cpp) and --tags FILE (commands/read_tags.cpp).
#pragma once

#include <string>

#include "client/session.h"
#include "tools/kvhost/command_output.h"

namespace kvhost {

using namespace kvclient;

struct ReadArgs {
    std::string address;
    std::string count;  // as typed
    bool count_given = false;
    std::string format = "unsigned";
    bool contact = false;
    double watch_seconds = 0;
    uint32_t polls = 0;
    bool csv = false;
    std::string tags_path;  // --tags FILE: the file's tags instead of ADDRESS
    ConnectionOptions connection;
};

// kvhost read --tags FILE.
int run_read_tags(ReadArgs& args, CommandOutput& output);

}  // namespace kvhost
