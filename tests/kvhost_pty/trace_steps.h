// The packet trace as kvhost shows it, reduced to what crosses the line:
// for every reply, the operation, the text sent, the reply and the
// receiver's result. Parsed from --trace text and from --json, so both
// outputs are held to the same transcript.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace kvpty {

struct TraceStep {
    std::string operation;  // read, write, force
    std::string sent;       // as shown: CR and LF as \r and \n
    std::string reply;      // as shown; "(no reply)" after a time-out
    std::string result;     // the receiver's result by name: complete, timed out, ...
};

bool operator==(const TraceStep& a, const TraceStep& b);
void PrintTo(const TraceStep& step, std::ostream* out);

using Transcript = std::vector<TraceStep>;

// The trace lines of kvhost's text output; other lines are skipped.
Transcript text_trace(const std::string& output);
// The "trace" array of a --json document; a reply of null is "(no reply)".
Transcript json_trace(const nlohmann::json& trace);

// Building blocks of expected transcripts.
Transcript bracket(const std::string& operation, const std::string& command, const std::string& reply,
                   const std::string& result = "complete");
// The speed change to the rate of `digit`, at 9600: open, SP, close.
Transcript speed_change(const std::string& operation, char digit);
Transcript operator+(Transcript a, const Transcript& b);

}  // namespace kvpty
