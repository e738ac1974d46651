// How a command ends: its result printed as text or JSON, failures as one
// line on standard error, and the exit code.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "exit_codes.h"
#include "outcome.h"
#include "session.h"

namespace kvhost {

class CommandOutput {
  public:
    CommandOutput(std::string command, bool json) : command_(std::move(command)), json_(json) {}

    bool json() const { return json_; }

    // A failure before any request ran (usage, loading, opening the port).
    int fail(ExitCode code, const std::string& message, const std::string& context = std::string()) const;

    // Prints a finished document (JSON mode) and returns `code`.
    int emit(const nlohmann::json& document, int code) const;

    // The failure of one request, on standard error.
    void print_outcome_failure(const std::string& context, const Outcome& outcome) const;

    void print_trace(const TraceLog& trace) const;

    // The end of a command that ran one call. In JSON mode: `document`, with
    // the call's trace added when `with_trace`, and the call's exit code.
    // Otherwise: the trace when `with_trace`, then the call's failure on
    // standard error and its exit code, or `success_text` on standard
    // output and ExitSuccess.
    int finish_call(const CallResult& call, bool with_trace, nlohmann::json document,
                    const std::string& context, const std::string& success_text) const;

  private:
    std::string command_;
    bool json_;
};

}  // namespace kvhost
