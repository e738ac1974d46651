#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform.h"
#include "stop_signal.h"

#if KVHOST_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace kvhost {

namespace {

constexpr int history_lines = 1000;

}  // namespace

LineReader::LineReader(std::string history_path) : history_path_(std::move(history_path)) {
#if KVHOST_HAVE_LIBEDIT
    interactive_ = platform::stdin_is_terminal();
    if (interactive_) {
        using_history();
        stifle_history(history_lines);
        if (!history_path_.empty()) {
            read_history(history_path_.c_str());
        }
    }
#endif
}

LineReader::~LineReader() {
#if KVHOST_HAVE_LIBEDIT
    if (interactive_ && !history_path_.empty()) {
        write_history(history_path_.c_str());
    }
#endif
}

std::optional<std::string> LineReader::next(const char* prompt) {
#if KVHOST_HAVE_LIBEDIT
    if (interactive_) {
        char* line = readline(prompt);
        if (line == nullptr && stop_requested()) {
            // Ctrl-C at the prompt drops the line typed so far, as in a
            // shell; only end of input (Ctrl-D) ends the session.
            clear_stop_request();
            std::printf("\n");
            return std::string();
        }
        if (line == nullptr) {
            return std::nullopt;
        }
        std::string text(line);
        std::free(line);
        if (text.find_first_not_of(" \t") != std::string::npos) {
            add_history(text.c_str());
        }
        return text;
    }
#endif
    (void)prompt;
    std::string text;
    if (!std::getline(std::cin, text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace kvhost
