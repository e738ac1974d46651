// kvhost read --tags FILE: every tag of a tag list, per poll, with one
// request per tag or per run of adjacent tags of one device.
#include "tools/kvhost/read_tags.h"

#include <algorithm>
#include <cstdio>

#include "client/merged_read.h"
#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "client/tag_list.h"
#include "client/text_file.h"
#include "client/wall_clock.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command_session.h"
#include "tools/kvhost/csv_output.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/watch_loop.h"

namespace kvhost {

using namespace kvclient;

namespace {

// One tag's result in one poll. `values` is filled only when `ok` is set; `outcome` is the run's
// shared one, or the tag's own when `own_read` is set.
struct TagReading {
    bool ok = false;
    std::vector<ShownValue> values;
    Outcome outcome;
    bool own_read = false;  // read on its own after its run was refused
};

// Everything one round of requests yields. The output functions below work from this and the tag
// list alone, without the session. `tags` has the size and order of `list.tags`, so one index
// serves both.
struct Poll {
    std::string time;
    std::vector<TagReading> tags;  // in file order
    TraceLog trace;
    int code = ExitSuccess;  // the first failure's
    Outcome first_failure;   // its outcome; success when none failed
    size_t requests = 0;
    bool port_back = false;  // the host library reopened the port during this poll
};

// Reads each run once and stores the results by tag index, so the order of the runs does not
// affect the order of the output. A failed run does not end the poll; the runs after it are still
// requested.
Poll poll_tags(Session& session, const TagList& list, const ConnectionOptions& connection) {
    Poll poll;
    poll.tags.resize(list.tags.size());
    for (const TagRun& run : list.runs) {
        // A run the controller refuses is read again tag by tag, so that one
        // tag it does not have fails alone.
        std::vector<ReadPlan> parts;
        // The order matters: the results in `result.parts` are matched to `run.tags` by position
        // further down.
        for (size_t index : run.tags) {
            parts.push_back(list.tags[index].plan);
        }
        MergedRead result = read_merged(session, run.request, parts);
        poll.requests += result.requests;
        poll.trace.insert(poll.trace.end(), result.trace.begin(), result.trace.end());
        poll.port_back = poll.port_back || result.merged.call.port_back;
        for (const ReadResult& own : result.parts) {
            poll.port_back = poll.port_back || own.call.port_back;
        }
        // Comes before the outcome is copied into the readings, since a later change to it would
        // not reach them.
        explain_outcome(result.merged.call.outcome, result.merged.call.trace,
                        request_view(run.request, connection, option_names.timeout));
        const bool ok = result.merged.call.outcome.kind == OutcomeKind::Success;
        for (size_t position = 0; position < run.tags.size(); ++position) {
            const size_t index = run.tags[position];
            TagReading& reading = poll.tags[index];
            // Parts are present only when the run was read again tag by tag. Each tag then takes
            // its own result and the merged refusal counts for none of them: if every single read
            // succeeds, the poll's exit code stays ExitSuccess.
            if (!result.parts.empty()) {
                ReadResult& own = result.parts[position];
                explain_outcome(own.call.outcome, own.call.trace,
                                request_view(list.tags[index].plan, connection, option_names.timeout));
                reading.ok = own.call.outcome.kind == OutcomeKind::Success;
                reading.outcome = own.call.outcome;
                reading.own_read = true;
                if (reading.ok) {
                    reading.values = std::move(own.values);
                }
            } else {
                // One request served the whole run, so its tags succeed or fail together and share
                // one outcome.
                reading.ok = ok;
                reading.outcome = result.merged.call.outcome;
                if (ok) {
                    // The reply holds the bytes of the whole run; the tag's position in the run
                    // tells which of them are its own.
                    reading.values = tag_values(list.tags[index], run, position, result.merged.bytes);
                }
            }
            // Only the first failure sets the code, first in the order of the runs, which need not
            // be file order. Later failures remain in their own readings.
            if (!reading.ok && poll.code == ExitSuccess) {
                poll.code = exit_code_of(reading.outcome.kind);
                poll.first_failure = reading.outcome;
            }
        }
    }
    // Taken after the last run, so the time marks the end of the poll and not its start.
    poll.time = iso8601_now();
    return poll;
}

std::string joined_values(const std::vector<ShownValue>& values) {
    std::string text;
    for (const ShownValue& value : values) {
        text += (text.empty() ? "" : " ") + value.text;
    }
    return text;
}

nlohmann::json poll_document(const ReadArgs& args, const TagList& list, const Poll& poll, uint32_t number) {
    nlohmann::json tags = nlohmann::json::array();
    for (size_t index = 0; index < list.tags.size(); ++index) {
        const Tag& tag = list.tags[index];
        const TagReading& reading = poll.tags[index];
        tags.push_back({{"name", tag.name},
                        {"address", tag.address_text},
                        {"format", std::string(format_name(tag.plan.format))},
                        {"ok", reading.ok},
                        {"values", values_json(reading.values)},
                        {"error", outcome_json(reading.outcome)}});
    }
    nlohmann::json document = {
        {"command", "read"},
        {"tags_file", args.tags_path},
        {"time", poll.time},
        {"ok", poll.code == ExitSuccess},
        {"requests", poll.requests},
        {"tags", tags},
        // The first failed request's, as for the exit code; each tag has its own.
        {"error", outcome_json(poll.first_failure)},
    };
    // The key is left out, not set to false, when the port was not reopened. "poll" and "trace"
    // likewise appear only when they apply.
    if (poll.port_back) {
        document["port_back"] = true;
    }
    if (args.watch_seconds > 0) {
        document["poll"] = number;
    }
    if (args.connection.trace) {
        document["trace"] = trace_json(poll.trace);
    }
    return document;
}

// The values a tag shows: its elements, two to a value of a two-word format.
uint32_t value_count(const Tag& tag) {
    // A device that is not found counts one element per value. Otherwise 6 elements at two per
    // value give 3 values; the division drops a remainder.
    const DeviceInfo* info = find_device(tag.plan.address.device_code);
    const unsigned per_value = info != nullptr ? elements_per_value(tag.plan.format, *info) : 1;
    return tag.plan.elements / per_value;
}

// "name" for a tag of one value, "name[0]", "name[1]" ... for more.
std::vector<std::string> csv_header(const TagList& list) {
    // Built from the tag list and not from a reading, so it can be printed before the first poll.
    // csv_cells counts with the same value_count, which keeps rows and header equally wide.
    std::vector<std::string> fields{"time"};
    for (const Tag& tag : list.tags) {
        const uint32_t values = value_count(tag);
        for (uint32_t index = 0; index < values; ++index) {
            fields.push_back(values == 1 ? tag.name : tag.name + "[" + std::to_string(index) + "]");
        }
    }
    return fields;
}

std::vector<std::string> csv_cells(const TagList& list, const Poll& poll) {
    std::vector<std::string> fields{poll.time};
    for (size_t index = 0; index < list.tags.size(); ++index) {
        const uint32_t values = value_count(list.tags[index]);
        for (uint32_t value = 0; value < values; ++value) {
            const TagReading& reading = poll.tags[index];
            // A failed tag still fills its columns, with empty cells: one of 3 values gives three
            // of them. Without these, the tags after it would shift to the left.
            fields.push_back(reading.ok && value < reading.values.size() ? reading.values[value].text
                                                                         : std::string());
        }
    }
    return fields;
}

// The failures of a poll, one line per failed request, and the port's
// return, on standard error; with --watch each names the poll.
void print_failures(const CommandOutput& output, const PollView& view, const TagList& list, const Poll& poll,
                    uint32_t number) {
    if (poll.port_back) {
        // Flushed first, so that rows already printed do not turn up after this line where both
        // streams go to one place.
        output.flush();
        std::fprintf(stderr, "%s\n",
                     failure_line(poll_context(view, "read --tags", number, poll.time), "port back").c_str());
    }
    for (const TagRun& run : list.runs) {
        std::string names;
        for (size_t index : run.tags) {
            const TagReading& reading = poll.tags[index];
            // After a second read each failed tag gets its own line. If A, B and C were read again
            // and only B failed, the one line is "read B"; had the run failed as a whole, it would
            // be "read A, B, C".
            if (reading.own_read && !reading.ok) {
                output.print_outcome_failure(
                    poll_context(view, "read " + list.tags[index].name, number, poll.time), reading.outcome);
            }
            names += (names.empty() ? "" : ", ") + list.tags[index].name;
        }
        // The first tag can speak for the run, because `own_read` is the same for all its tags and
        // without it so is the outcome. The run must not be empty here.
        const TagReading& first = poll.tags[run.tags.front()];
        if (!first.own_read && !first.ok) {
            output.print_outcome_failure(poll_context(view, "read " + names, number, poll.time),
                                         first.outcome);
        }
    }
}

std::string tag_rows(const TagList& list, const Poll& poll) {
    std::vector<std::vector<std::string>> rows;
    for (size_t index = 0; index < list.tags.size(); ++index) {
        const TagReading& reading = poll.tags[index];
        rows.push_back({list.tags[index].name, list.tags[index].address_text,
                        reading.ok ? joined_values(reading.values) : std::string("(failed)")});
    }
    return render_columns(rows, {Align::Left, Align::Left, Align::Right});
}

}  // namespace

// Arguments and tag list are checked before the port is opened, so a usage error sends no request.
// After that one session serves all polls.
int run_read_tags(ReadArgs& args, CommandOutput& output) {
    const std::string context = "read --tags " + args.tags_path;
    // The format is compared by value, so "unsigned" passes even when it is spelled out.
    if (args.count_given || args.contact || args.format != "unsigned") {
        return output.fail(ExitUsage, "COUNT, --format and --contact are set per tag in the tag list",
                           context);
    }
    if (int code = 0; !connection_ready(args.connection, output, context, code)) {
        return code;
    }
    if (args.polls != 0 && args.watch_seconds <= 0) {
        return output.fail(ExitUsage, "--polls needs --watch", context);
    }
    std::string text;
    if (std::string why; !read_text_file(args.tags_path, text, &why)) {
        return output.fail(ExitUsage, "cannot read the tag list " + args.tags_path + ": " + why, context);
    }
    TagList list;
    if (PlanResult parsed = parse_tag_list(text, args.tags_path, list); !parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }

    // The warning for a short time-out covers the longest reply of any run.
    uint32_t needed_ms = 0;
    // Takes the largest need, not the sum: runs needing 300 and 900 ms give 900.
    for (const TagRun& run : list.runs) {
        needed_ms =
            std::max(needed_ms, request_view(run.request, args.connection, option_names.timeout).needed_ms);
    }
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, needed_ms, output, context, code)) {
        return code;
    }
    PollView view = start_polls(args, output);
    // Printed once, ahead of the loop; each poll then adds one row.
    if (args.csv) {
        std::fputs(csv_row(csv_header(list)).c_str(), stdout);
    }
    int code = ExitSuccess;
    for (uint32_t number = 1;; ++number) {
        const Poll poll = poll_tags(lease.session(), list, args.connection);
        // Overwritten by each poll, so the exit code is the last poll's: a failure in poll 1
        // followed by a successful poll 2 ends in ExitSuccess.
        code = poll.code;
        // JSON comes before CSV, and CSV before quiet, so quiet does not hold back CSV rows. The
        // JSON document carries its errors itself, hence no failure lines here.
        if (output.json()) {
            print_poll_document(output, poll_document(args, list, poll, number), view.watching);
        } else if (args.csv) {
            std::fputs(csv_row(csv_cells(list, poll)).c_str(), stdout);
            print_failures(output, view, list, poll, number);
        } else if (args.connection.quiet) {
            print_failures(output, view, list, poll, number);
        } else {
            print_poll_heading(view, args, "--tags " + args.tags_path, number, poll.time);
            if (args.connection.trace) {
                output.print_trace(poll.trace);
            }
            std::fputs(tag_rows(list, poll).c_str(), stdout);
            print_failures(output, view, list, poll, number);
        }
        // Puts this poll's output out before next_poll decides whether there is another; the loop
        // has no other way to end.
        output.flush();
        if (!next_poll(view, args, number, output)) {
            break;
        }
    }
    return code;
}

}  // namespace kvhost
