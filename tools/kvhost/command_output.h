// The one place where a command's outcome becomes what the user sees:
// results as text or as one JSON document on standard output, failures as
// one line on standard error (or the JSON document), and the exit code. It
// also notices when standard output could not take the results.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/outcome.h"
#include "client/session.h"
#include "tools/kvhost/exit_codes.h"

namespace kvhost {

using namespace kvclient;

class CommandOutput {
  public:
    // `command` is empty while no command is known (a usage error before it).
    CommandOutput(std::string command, bool json) : command_(std::move(command)), json_(json) {}

    bool json() const { return json_; }

    // With --watch, every document is one line (one per poll, and so a
    // usage error too), so that a reader takes them line by line.
    static void set_one_line_documents(bool one_line);
    static bool one_line_documents();
    const std::string& command() const { return command_; }

    // A failure before any request ran (usage, loading, opening the port):
    // its kind is that of the exit code.
    int fail(ExitCode code, const std::string& message, const std::string& context = std::string()) const;
    int fail(const Failure& failure, const std::string& context = std::string()) const {
        return fail(exit_code_of(failure.kind), failure.message, context);
    }

    // Prints a finished document (JSON mode), decorated, and returns `code`.
    int emit(nlohmann::json document, int code) const;

    // A line on standard error that does not end the command: "kvhost:
    // warning: ...". In JSON mode the documents carry it in "warnings".
    void warn(const std::string& message);

    // The packet log (--log) could not take what was written: a warning
    // (said once by the session), and the command ends with exit 9, as for
    // results that cannot be written. The session of `lease` tells it from
    // now on.
    void log_failed(const std::string& message);
    void watch_log(Session& session);

    // The port the command talks on, once it is open: a line "port: ..."
    // on standard output (unless the command says it in its own lines), or
    // "port" and "baud" in the JSON documents.
    void announce_port(const std::string& port, uint32_t baud, bool own_line = true);

    // Adds the warnings and the port to a document the command prints itself.
    void decorate(nlohmann::json& document) const;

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

    // Flushes standard output; false when it failed (the reason is kept
    // for finish).
    bool flush() const;

    // Whether standard output has failed to take what was written so far
    // (a full disk, a closed pipe); flushes it first.
    bool output_failed() const;

    // The command's last step: flushes standard output and turns a failed
    // write of the results into ExitOutputFailure (a failure code the
    // command already had stays), with a line on standard error.
    int finish(int code) const;

  private:
    std::string command_;
    bool json_;
    std::vector<std::string> warnings_;
    std::string port_;  // empty until announced
    uint32_t baud_ = 0;
    mutable int write_error_ = 0;  // errno of the first failed flush
    bool log_failed_ = false;
};

}  // namespace kvhost
