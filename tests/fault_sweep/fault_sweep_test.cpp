// The fault sweep: for each request of sweep_requests(), the request runs
// once on a sound line, and then once for every host call k it made and
// every failure that fits that call, with exactly that call failing:
//   COMM_GetConfig, COMM_SetConfig   the call fails;
//   COMM_WriteData                   the call fails, or it succeeds and
//                                    reports one byte fewer written;
//   COMM_ReadData (each poll)        a read error with the byte left on the
//                                    line, a read error that loses the byte,
//                                    or the line going silent from this poll
//                                    until the next write.
// (COMM_sendBREAK and sc_sleep have no result and cannot fail.) Each run
// checks the result, the status, that no byte outside the caller's records
// and buffers changed, the host calls up to the end of the request, and
// then what a second, sound request does: whether it sets the link up
// again, whether it sends the speed command, and that it succeeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/status_codes.h"
#include "hostlib/virtual/simulator_peer.h"
#include "hostlib/virtual/virtual_host.h"
#include "tests/fault_sweep/host_call_list.h"
#include "tests/fault_sweep/sweep_requests.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/host_calls.h"
#include "tests/support/link_start.h"
#include "tests/support/test_name.h"
#include "tests/support/trace_recorder.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {
namespace {

constexpr uint32_t Port = 5;
constexpr uint8_t Tag = 0x6B;
constexpr uint16_t TimeoutMs = 400;  // the 289 bytes of a 48-word reply take 301 ms at 9600
constexpr uint8_t RetryLimit = 3;
constexpr uint8_t PostDelayMs = 2;
constexpr int32_t ReadErrorCode = 0x105;  // the trace keeps its low byte
constexpr uint8_t PortFailedRead = 16;
constexpr uint8_t PortFailedWrite = 80;
constexpr uint8_t ReadTimedOut = 3;
constexpr uint8_t WriteTimedOut = 67;

using Guarded = GuardedBytes<16>;

enum class Fault : uint8_t {
    CallFails,
    WriteReportsShort,
    ReadErrorKeepsByte,
    ReadErrorLosesByte,
    LineGoesSilent
};

const char* name_of(Fault fault) {
    switch (fault) {
        case Fault::CallFails:
            return "the call fails";
        case Fault::WriteReportsShort:
            return "the write reports a byte fewer";
        case Fault::ReadErrorKeepsByte:
            return "a read error, the byte left on the line";
        case Fault::ReadErrorLosesByte:
            return "a read error that loses the byte";
        case Fault::LineGoesSilent:
            return "the line goes silent";
    }
    return "?";
}

// The failures that fit each kind of host call.
std::vector<Fault> faults_for(HostCall call) {
    switch (call) {
        case HostCall::GetConfig:
        case HostCall::SetConfig:
            return {Fault::CallFails};
        case HostCall::Write:
            return {Fault::CallFails, Fault::WriteReportsShort};
        case HostCall::Poll:
            return {Fault::ReadErrorKeepsByte, Fault::ReadErrorLosesByte, Fault::LineGoesSilent};
        default:
            return {};
    }
}

void arm(VirtualHost& host, const HostCallEntry& call, Fault fault) {
    switch (fault) {
        case Fault::CallFails:
            if (call.call == HostCall::GetConfig) {
                host.fail_get_config(static_cast<uint32_t>(call.ordinal));
            } else if (call.call == HostCall::SetConfig) {
                host.fail_set_config(static_cast<uint32_t>(call.ordinal));
            } else {
                host.fail_write(static_cast<uint32_t>(call.ordinal));
            }
            break;
        case Fault::WriteReportsShort:
            host.report_written(static_cast<uint32_t>(call.ordinal), static_cast<uint32_t>(call.length - 1));
            break;
        case Fault::ReadErrorKeepsByte:
            host.fail_read(static_cast<uint32_t>(call.ordinal), ReadErrorCode, false);
            break;
        case Fault::ReadErrorLosesByte:
            host.fail_read(static_cast<uint32_t>(call.ordinal), ReadErrorCode, true);
            break;
        case Fault::LineGoesSilent:
            host.silence_from_poll(call.ordinal);
            break;
    }
}

struct TraceSummary {
    uint8_t result;
    uint16_t sent_length;
    uint16_t reply_length;
    uint8_t read_error;
};

// What one request did.
struct Outcome {
    int32_t result = 0;
    std::vector<uint8_t> status;  // the two bytes of the caller's StatusReply
    std::vector<uint8_t> data;    // the caller's data buffer
    std::vector<HostCallEntry> calls;
    std::vector<TraceSummary> traces;
    bool done = false;  // write, force: the controller holds what was asked for
};

class FaultSweep : public ::testing::TestWithParam<size_t> {
  protected:
    void TearDown() override {
        stop_recording_traces();
        host_.attach(nullptr);
    }

    const SweepRequest& request() const { return sweep_requests()[GetParam()]; }

    // A fresh link, host and controller as the request expects them.
    void start() {
        const SweepRequest& r = request();
        peer_.reset();
        r.seed(peer_.memory());
        start_fresh(host_, peer_);
        record_traces([this](const PacketTrace& trace) {
            traces_.push_back({trace.result, trace.sent_length, trace.reply_length, trace.read_error});
        });
        host_.set_configured_rate(r.configured_rate);
        if (r.link_running) {
            link_up_at_9600(host_);
        }
    }

    // Runs the request once, checking every byte around what the caller
    // handed over; the host calls are those logged from `log_mark` on.
    Outcome run(size_t log_mark) {
        const SweepRequest& r = request();
        Guarded data(r.data.size());
        if (r.operation != SweepOperation::Read) {
            data.fill(r.data);
        }
        Guarded status(sizeof(StatusReply));
        // The request first: at the buffer's start it has its alignment, and
        // the 10-byte IoArg behind it needs only 2.
        Guarded records(sizeof(IoRequest) + sizeof(IoArg));
        auto* io_request = reinterpret_cast<IoRequest*>(records.data());
        auto* io_arg = reinterpret_cast<IoArg*>(records.data() + sizeof(IoRequest));
        *io_arg = IoArg{};
        io_arg->tag = Tag;
        io_arg->device_code = r.code;
        kv1000_set_io_arg_address(io_arg, r.address);
        io_arg->bit = r.bit;
        *io_request = IoRequest{};
        io_request->io_arg = io_arg;
        io_request->data_type = r.data_type;
        io_request->count = r.count;
        io_request->data = data.data();
        io_request->timeout_ms = TimeoutMs;
        io_request->retry_limit = RetryLimit;
        io_request->post_delay_ms = PostDelayMs;
        const std::vector<uint8_t> records_before = records.bytes();
        const std::vector<uint8_t> data_before = data.bytes();
        traces_.clear();

        auto* reply = reinterpret_cast<StatusReply*>(status.data());
        Outcome outcome;
        switch (r.operation) {
            case SweepOperation::Read:
                outcome.result = read_command(Port, io_request, reply);
                break;
            case SweepOperation::Write:
                outcome.result = write_command(Port, io_request, reply);
                break;
            case SweepOperation::Force:
                outcome.result = force_command(Port, io_request, reply);
                break;
        }

        EXPECT_TRUE(data.guards_intact()) << "a byte beside the caller's data buffer was written";
        EXPECT_TRUE(status.guards_intact()) << "a byte beside the caller's status reply was written";
        EXPECT_EQ(records.bytes(), records_before) << "the caller's request or address block changed";
        if (r.operation != SweepOperation::Read) {
            EXPECT_EQ(data.bytes(), data_before) << "a write or force changed the caller's data";
        }
        outcome.status = status.contents();
        outcome.data = data.contents();
        const std::vector<LogEntry>& log = host_.log();
        outcome.calls = host_calls_of(
            std::vector<LogEntry>(log.begin() + static_cast<std::ptrdiff_t>(log_mark), log.end()));
        outcome.traces = traces_;
        outcome.done = r.done != nullptr && r.done(peer_.memory());
        return outcome;
    }

    uint8_t port_failed() const {
        return request().operation == SweepOperation::Read ? PortFailedRead : PortFailedWrite;
    }
    std::vector<uint8_t> status_of(uint8_t code) const { return {code, Tag}; }
    static std::vector<uint8_t> untouched_status() { return {Guarded::Marker, Guarded::Marker}; }

    // The request left what it should on success.
    void expect_success(const Outcome& outcome) const {
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.status, untouched_status()) << "status written on success";
        if (request().operation == SweepOperation::Read) {
            EXPECT_EQ(outcome.data, request().stored);
        } else {
            EXPECT_TRUE(outcome.done) << "the controller does not hold what was asked for";
        }
    }

    VirtualHost& host_ = virtual_host();
    SimulatorPeer peer_;
    std::vector<TraceSummary> traces_;
};

// The set-up, with or without its first call (reading the configuration).
std::vector<std::string> set_up_lines(uint32_t rate, bool read_configuration) {
    std::vector<std::string> lines = set_up_at(rate);
    if (!read_configuration) {
        lines.erase(lines.begin());
    }
    return lines;
}

// The bytes of the caller's buffer that the read commands whose replies
// were complete before call k have stored: each data reply is stored when
// its LF is in.
size_t stored_before(const std::vector<HostCallEntry>& clean, size_t k, const SweepRequest& r) {
    size_t stored = 0;
    bool read_command_sent = false;
    uint32_t items_left = r.count;
    for (size_t index = 0; index < k; ++index) {
        const HostCallEntry& call = clean[index];
        if (call.call == HostCall::Write) {
            read_command_sent = call.text.find(" RD") != std::string::npos;
        } else if (read_command_sent && call.text == "poll \n") {
            const uint32_t items = std::min<uint32_t>(items_left, 48);
            items_left -= items;
            stored += items * 2u;
            read_command_sent = false;
        }
    }
    return stored;
}

// The index of the first call of that text, or the end.
size_t index_of(const std::vector<HostCallEntry>& calls, const std::string& text) {
    size_t index = 0;
    while (index < calls.size() && calls[index].text != text) {
        ++index;
    }
    return index;
}

// The index of the first call after the speed change is complete: the open
// text at the configured rate.
size_t speed_change_done_at(const std::vector<HostCallEntry>& clean, uint32_t rate) {
    return index_of(clean, "write@" + std::to_string(rate) + " CR\r\n");
}

bool is_speed_command(const HostCallEntry& call) {
    return call.call == HostCall::Write && call.text.find(" SP ") != std::string::npos;
}

size_t speed_command_index(const std::vector<HostCallEntry>& calls) {
    const auto found = std::find_if(calls.begin(), calls.end(), is_speed_command);
    return found == calls.end() ? 0 : static_cast<size_t>(found - calls.begin());
}

bool sends_speed_command(const std::vector<HostCallEntry>& calls) {
    return std::any_of(calls.begin(), calls.end(), is_speed_command);
}

// Where the link stands for the request after a faulted one.
struct NextRequest {
    bool configuration_again = false;  // it reads the port configuration again
    bool set_up_again = false;         // it sends the break sequence again
    uint32_t open_rate = 0;            // the rate its first open text goes out at
    bool speed_command = false;        // it sends the speed command
    // The port was left at 600 baud by a failed set-up: the next request
    // talks where the controller does not listen, times out and forgets
    // the link, and the one after it starts from the beginning.
    bool unheard_at_600 = false;
};

TEST_P(FaultSweep, EveryHostCallFailedInTurn) {
    const SweepRequest& r = request();
    start();
    const Outcome clean = run(0);
    expect_success(clean);
    ASSERT_FALSE(HasFailure()) << "the request fails on a sound line";
    const std::vector<std::string> clean_texts = texts_of(clean.calls);
    const bool speed_change = r.configured_rate > 9600;
    // The speed change's calls: from the speed command to the first open at
    // the configured rate. Before the command the controller listens at
    // 9600; after it (once its "OK" is out) at the configured rate.
    const size_t speed_command_at = speed_change ? speed_command_index(clean.calls) : 0;
    const size_t speed_done = speed_change ? speed_change_done_at(clean.calls, r.configured_rate) : 0;
    const size_t speed_switch_at =
        speed_change ? index_of(clean.calls, "set_config " + std::to_string(r.configured_rate)) : 0;
    const auto before_speed_command = [&](size_t k) { return speed_change && k < speed_command_at; };
    const auto in_speed_change = [&](size_t k) {
        return speed_change && k > speed_command_at && k < speed_done;
    };
    const uint8_t timed_out = r.operation == SweepOperation::Read ? ReadTimedOut : WriteTimedOut;

    // What a request after the link is set up (and the speed change due)
    // does: no set-up, the open at 9600, the speed command.
    NextRequest speed_change_still_due;
    speed_change_still_due.open_rate = 9600;
    speed_change_still_due.speed_command = true;
    NextRequest forgotten = speed_change_still_due;
    forgotten.configuration_again = true;
    forgotten.set_up_again = true;
    if (!speed_change) {
        forgotten.open_rate = r.configured_rate;
        forgotten.speed_command = false;
    }
    NextRequest running;
    running.open_rate = r.configured_rate;

    unsigned positions = 0;
    for (size_t k = 0; k < clean.calls.size(); ++k) {
        const HostCallEntry& call = clean.calls[k];
        for (const Fault fault : faults_for(call.call)) {
            SCOPED_TRACE("host call " + std::to_string(k) + " (" + ::testing::PrintToString(call.text) +
                         "): " + name_of(fault));
            ++positions;
            start();
            arm(host_, call, fault);
            const Outcome faulted = run(0);
            const std::vector<std::string> texts = texts_of(faulted.calls);
            NextRequest next_request = running;

            if (fault == Fault::CallFails) {
                // A failed port call ends the request at once: no receive,
                // no trace of that step, no pause; a failed write flushes
                // both directions first.
                EXPECT_EQ(faulted.result, 0);
                EXPECT_EQ(faulted.status, status_of(port_failed()));
                std::vector<std::string> expected(clean_texts.begin(),
                                                  clean_texts.begin() + static_cast<std::ptrdiff_t>(k));
                expected.push_back(call.call == HostCall::GetConfig ? "get_config failed 1"
                                                                    : call.text + " failed 1");
                if (call.call == HostCall::Write) {
                    expected.emplace_back("flush 1");
                    expected.emplace_back("flush 0");
                }
                EXPECT_EQ(texts, expected);
                if (r.operation == SweepOperation::Read) {
                    std::vector<uint8_t> kept(r.stored.size(), Guarded::Marker);
                    const size_t stored = stored_before(clean.calls, k, r);
                    std::copy(r.stored.begin(), r.stored.begin() + static_cast<std::ptrdiff_t>(stored),
                              kept.begin());
                    EXPECT_EQ(faulted.data, kept)
                        << "a failed read keeps what earlier commands stored, and only that";
                }
                // The failed call decides what the next request repeats: a
                // failed COMM_GetConfig all of the set-up, the first
                // COMM_SetConfig (600 baud) the break sequence, the second
                // (back to 9600) none of it, as the link counts as set up.
                const bool in_set_up = !r.link_running && k < set_up_lines(r.configured_rate, true).size();
                if (in_set_up && k == 0) {
                    next_request = forgotten;
                } else if (in_set_up && k == 1) {
                    next_request = forgotten;
                    next_request.configuration_again = false;
                } else if (in_set_up) {
                    next_request.unheard_at_600 = true;
                } else if (before_speed_command(k) || (speed_change && k == speed_command_at)) {
                    next_request = speed_change_still_due;
                } else if (in_speed_change(k) && k <= speed_switch_at) {
                    // The controller took the speed command, the port did not
                    // follow: the next open at 9600 goes unheard, and its
                    // time-out moves the driver to the configured rate with
                    // no speed command.
                    next_request = speed_change_still_due;
                    next_request.speed_command = false;
                } else if (in_speed_change(k)) {
                    // Both sides at the configured rate, the speed change
                    // still due: the next request sends the speed command
                    // again, at that rate.
                    next_request = speed_change_still_due;
                    next_request.open_rate = r.configured_rate;
                }
            } else if (fault == Fault::WriteReportsShort) {
                // The written count goes into the trace and nowhere else.
                expect_success(faulted);
                std::vector<std::string> expected = clean_texts;
                expected[k] += " written " + std::to_string(call.length - 1);
                EXPECT_EQ(texts, expected);
                ASSERT_EQ(faulted.traces.size(), clean.traces.size());
                unsigned short_traces = 0;
                for (size_t t = 0; t < clean.traces.size(); ++t) {
                    EXPECT_EQ(faulted.traces[t].result, clean.traces[t].result);
                    if (faulted.traces[t].sent_length != clean.traces[t].sent_length) {
                        EXPECT_EQ(faulted.traces[t].sent_length, call.length - 1);
                        ++short_traces;
                    }
                }
                EXPECT_EQ(short_traces, 1u);
            } else if (fault == Fault::ReadErrorKeepsByte ||
                       (call.text == "poll" && fault == Fault::ReadErrorLosesByte)) {
                // A read error is recorded and the receiver polls on; so is
                // an error on a poll that had no byte to lose.
                expect_success(faulted);
                ASSERT_EQ(faulted.traces.size(), clean.traces.size());
                for (size_t t = 0; t < clean.traces.size(); ++t) {
                    EXPECT_EQ(faulted.traces[t].result, clean.traces[t].result);
                }
                EXPECT_EQ(faulted.traces.back().read_error, ReadErrorCode & 0xFF);
            } else {
                // A reply that lost a byte, or everything from this poll on:
                // the step ends as a bad frame or a time-out and is sent
                // again, once.
                ASSERT_FALSE(faulted.traces.empty());
                size_t failed_step = 0;
                while (failed_step < faulted.traces.size() && faulted.traces[failed_step].result == 0) {
                    ++failed_step;
                }
                ASSERT_LT(failed_step, faulted.traces.size()) << "a damaged reply went unnoticed";
                const uint8_t damage = faulted.traces[failed_step].result;
                EXPECT_TRUE(damage == 2 || damage == 3) << "damage traced as " << int{damage};
                if (before_speed_command(k) && damage == 3) {
                    // A time-out while the speed change is due sends the
                    // driver to the configured rate, uncounted; before the
                    // controller has taken the speed command it cannot hear
                    // that rate, so every attempt times out, the request
                    // fails with 3 and the link is forgotten.
                    EXPECT_EQ(faulted.result, 0);
                    EXPECT_EQ(faulted.status, status_of(timed_out));
                    EXPECT_EQ(faulted.traces.size(), failed_step + 1 + RetryLimit);
                    next_request = forgotten;
                } else if (in_speed_change(k)) {
                    // The controller already listens at the configured rate:
                    // a time-out moves the driver there too, a bad frame
                    // sends the speed command again (unheard, so a time-out
                    // follows); either way the request goes through there.
                    expect_success(faulted);
                } else {
                    expect_success(faulted);
                    EXPECT_EQ(faulted.traces.size(), clean.traces.size() + 1)
                        << "not exactly one attempt more";
                    for (size_t t = failed_step + 1; t < faulted.traces.size(); ++t) {
                        EXPECT_EQ(faulted.traces[t].result, 0);
                    }
                }
            }

            // The next request, on a sound line.
            host_.clear_faults();
            size_t mark = host_.log().size();
            Outcome next = run(mark);
            if (next_request.unheard_at_600) {
                EXPECT_EQ(next.result, 0);
                EXPECT_EQ(next.status, status_of(timed_out));
                ASSERT_FALSE(next.calls.empty());
                EXPECT_EQ(next.calls.front().text, "write@600 CR\r\n");
                next_request = forgotten;
                mark = host_.log().size();
                next = run(mark);
            }
            expect_success(next);
            std::vector<std::string> expected_start;
            if (next_request.set_up_again) {
                expected_start = set_up_lines(r.configured_rate, next_request.configuration_again);
            }
            expected_start.push_back("write@" + std::to_string(next_request.open_rate) + " CR\r\n");
            const std::vector<std::string> next_texts = texts_of(next.calls);
            ASSERT_GE(next_texts.size(), expected_start.size());
            EXPECT_EQ(std::vector<std::string>(
                          next_texts.begin(),
                          next_texts.begin() + static_cast<std::ptrdiff_t>(expected_start.size())),
                      expected_start)
                << "the next request's set-up";
            EXPECT_EQ(sends_speed_command(next.calls), next_request.speed_command)
                << "the next request's speed command";
        }
    }
    // The count goes into the project's reliability notes.
    std::printf("%s: %u fault positions\n", r.name.c_str(), positions);
}

INSTANTIATE_TEST_SUITE_P(Requests, FaultSweep, ::testing::Range<size_t>(0, sweep_requests().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                             return test_name_of(sweep_requests()[param.param].name);
                         });

}  // namespace
}  // namespace kv::test
