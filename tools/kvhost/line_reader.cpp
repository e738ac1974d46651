#include "tools/kvhost/line_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "tools/kvhost/port_signals.h"
#include "tools/kvhost/stop_signal.h"
#include "tools/kvhost/terminal.h"

#if KVHOST_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace kvhost {

namespace {

constexpr int history_lines = 1000;

#if KVHOST_HAVE_LIBEDIT
// The keys readline edits with. libedit prints the prompt before it puts the
// terminal in its own mode, so a Ctrl-C typed right after the prompt shows
// can still be the terminal's: the signal reaches the stop handler before
// readline waits for a key, and readline would then wait on. Waiting here in
// slices, and giving up once a stop or a termination was asked for, ends
// readline whenever the signal came.
int next_key_or_stop(FILE* stream) {
    const int fd = fileno(stream);
    for (;;) {
        if (stop_requested()) {
            return EOF;
        }
        pollfd ready{fd, POLLIN, 0};
        const int waiting = ::poll(&ready, 1, 100);
        if (waiting < 0 && errno != EINTR) {
            return EOF;
        }
        if (waiting <= 0) {
            continue;
        }
        unsigned char key = 0;
        const ssize_t got = ::read(fd, &key, 1);
        if (got == 1) {
            return key;
        }
        if (got == 0 || errno != EINTR) {
            return EOF;
        }
    }
}
#endif

}  // namespace

LineReader::LineReader(std::string history_path) : history_path_(std::move(history_path)) {
#if KVHOST_HAVE_LIBEDIT
    interactive_ = terminal::stdin_is_terminal();
    if (interactive_) {
        rl_getc_function = next_key_or_stop;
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
        clear_stop_request();  // a Ctrl-C that stopped a --watch is spent
        char* line = readline(prompt);
        if (port_signal() != 0) {
            std::free(line);
            return std::nullopt;  // SIGTERM or SIGHUP: the shell ends
        }
        if (stop_requested()) {
            // Ctrl-C at the prompt drops the line typed so far, as in a
            // shell; only end of input (Ctrl-D) ends the session.
            std::free(line);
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
    return plain_line();
}

#ifdef _WIN32
std::optional<std::string> LineReader::plain_line() {
    std::string text;
    if (!std::getline(std::cin, text)) {
        return std::nullopt;
    }
    return text;
}
#else
// Lines from standard input read in slices, so that a SIGTERM or SIGHUP
// that comes while the shell waits for input ends it at once.
std::optional<std::string> LineReader::plain_line() {
    for (;;) {
        if (const size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (port_signal() != 0) {
            return std::nullopt;
        }
        if (input_ended_) {
            if (pending_.empty()) {
                return std::nullopt;
            }
            std::string line;
            line.swap(pending_);
            return line;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            pending_.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            input_ended_ = true;
        }
    }
}
#endif

}  // namespace kvhost
