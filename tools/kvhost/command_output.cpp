/*
 * Turns results, warnings and failures into text or JSON, and tracks whether standard output and
 * the packet log took what was written. In JSON mode, warnings and the port are stored and go out
 * when emit decorates a document; in text mode they are printed at once. Standard output is
 * flushed before a line goes to standard error, so the two streams keep their order. finish comes
 * last, because it weighs the write errors and log failures gathered until then.
 */
#include "tools/kvhost/command_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/kvhost/output.h"
#include "tools/kvhost/session_lease.h"

namespace kvhost {

namespace {

// Shared by all CommandOutput objects in the process, so it stays set until set_one_line_documents
// changes it.
bool one_line = false;

}  // namespace

void CommandOutput::set_one_line_documents(bool value) {
    one_line = value;
}

bool CommandOutput::one_line_documents() {
    return one_line;
}

int CommandOutput::fail(ExitCode code, const std::string& message, const std::string& context) const {
    if (json_) {
        emit(failure_json(command_, code, message), code);
    } else {
        flush();
        std::fprintf(stderr, "%s\n", failure_line(context.empty() ? command_ : context, message).c_str());
    }
    return code;
}

// document is a copy, so the port and warnings added here do not reach the caller's object.
int CommandOutput::emit(nlohmann::json document, int code) const {
    decorate(document);
    std::printf("%s\n", one_line ? document.dump().c_str() : document.dump(2).c_str());
    flush();
    return code;
}

void CommandOutput::warn(const std::string& message) {
    if (json_) {
        // The list is not emptied after a document, so later documents of the same command repeat
        // the warning.
        warnings_.push_back(message);
        return;
    }
    flush();
    std::fprintf(stderr, "kvhost: %swarning: %s\n", script_line_prefix().c_str(), message.c_str());
}

void CommandOutput::log_failed(const std::string& message) {
    log_failed_ = true;
    warn(message);
}

void CommandOutput::watch_log(Session& session) {
    // The handler captures this, so this object must stay alive for as long as the session may
    // call it.
    session.set_log_failure_handler([this](const std::string& message) { log_failed(message); });
}

void CommandOutput::announce_port(const std::string& port, uint32_t baud, bool own_line) {
    port_ = port;
    baud_ = baud;
    // A shell says it once when it starts, not for every command.
    if (!json_ && own_line && !in_shell()) {
        std::printf("port: %s at %lu baud\n", port.c_str(), static_cast<unsigned long>(baud));
    }
}

void CommandOutput::decorate(nlohmann::json& document) const {
    // Named keys can only be added to an object; an array or plain value goes out unchanged.
    if (!document.is_object()) {
        return;
    }
    if (!port_.empty()) {
        document["port"] = port_;
        document["baud"] = baud_;
    }
    if (!warnings_.empty()) {
        document["warnings"] = warnings_;
    }
}

void CommandOutput::print_outcome_failure(const std::string& context, const Outcome& outcome) const {
    flush();
    std::fprintf(stderr, "%s\n", failure_line(context, outcome.message).c_str());
}

void CommandOutput::print_trace(const TraceLog& trace) const {
    std::fputs(render_trace(trace).c_str(), stdout);
}

int CommandOutput::finish_call(const CallResult& call, bool with_trace, nlohmann::json document,
                               const std::string& context, const std::string& success_text) const {
    if (json_) {
        if (with_trace) {
            document["trace"] = trace_json(call.trace);
        }
        return emit(document, exit_code_of(call.outcome.kind));
    }
    if (with_trace) {
        print_trace(call.trace);
    }
    if (call.outcome.kind != OutcomeKind::Success) {
        print_outcome_failure(context, call.outcome);
        return exit_code_of(call.outcome.kind);
    }
    std::fputs(success_text.c_str(), stdout);
    return ExitSuccess;
}

bool CommandOutput::flush() const {
    // Cleared so that an error left by an earlier call is not taken for the reason of this flush.
    errno = 0;
    if (std::fflush(stdout) == 0) {
        return true;
    }
    if (write_error_ == 0) {
        write_error_ = errno;
    }
    return false;
}

bool CommandOutput::output_failed() const {
    // ferror also catches a write that failed earlier, even when the flush now has nothing left to
    // write and succeeds.
    return !flush() || std::ferror(stdout) != 0;
}

int CommandOutput::finish(int code) const {
    if (!output_failed()) {
        // A failed packet log changes only a success; a code that already tells of a failure is
        // kept.
        return code == ExitSuccess && log_failed_ ? ExitOutputFailure : code;
    }
    const int error = write_error_;
    std::fprintf(stderr, "%s\n",
                 failure_line(command_, std::string("cannot write the results to standard output") +
                                            (error != 0 ? std::string(": ") + std::strerror(error) : ""))
                     .c_str());
    return code == ExitSuccess ? ExitOutputFailure : code;
}

}  // namespace kvhost
