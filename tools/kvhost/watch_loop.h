// The start and the end of read's polls (one, or one per --watch interval),
// and what frames each poll's output, the same for ADDRESS and --tags.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/kvhost/command_output.h"
#include "tools/kvhost/read_tags.h"

namespace kvhost {

struct PollView {
    bool watching = false;  // --watch: poll until stopped
    bool plain = false;     // text for people, not --json, --csv or --quiet
    bool redraw = false;    // each poll clears the terminal first
    std::string port;
    // --watch: when the current poll started, and whether a poll that ran
    // longer than the interval has been said.
    std::chrono::steady_clock::time_point poll_start;
    bool overrun_said = false;
};

// Before the first poll: names the port (on its own line only for a single
// plain read) and, with --watch, installs the Ctrl-C handler.
PollView start_polls(const ReadArgs& args, CommandOutput& output);

// A poll's JSON document, decorated: one line per poll with --watch, else
// indented.
void print_poll_document(const CommandOutput& output, nlohmann::json document, bool watching);

// Before a plain poll's lines: the clear of a redraw and, with --watch, the
// line naming what is read (`subject`: an ADDRESS, or "--tags FILE"), the
// port, the poll and its time.
void print_poll_heading(const PollView& view, const ReadArgs& args, const std::string& subject, uint32_t poll,
                        const std::string& time);

// What a poll's failure or "port back" line on standard error names: the
// request, and with --watch the poll and its time ("read DM100: poll 3 at
// 2026-12-24T16:52:19.123Z").
std::string poll_context(const PollView& view, const std::string& context, uint32_t poll,
                         const std::string& time);

// After poll number `poll` has been printed: false when the command stops
// (no --watch, Ctrl-C, --polls reached, standard output failed, or Ctrl-C
// during the wait); otherwise waits until the next poll is due, prints the
// blank line that parts two plain polls, and returns true. Polls start
// every --watch seconds, however long each takes; one that takes longer
// is followed by the next at once, and that is said (once).
bool next_poll(PollView& view, const ReadArgs& args, uint32_t poll, CommandOutput& output);

}  // namespace kvhost
