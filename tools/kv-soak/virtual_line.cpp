#include "virtual_line.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hostlib/virtual/simulator_peer.h"
#include "hostlib/virtual/virtual_host.h"

namespace kvsoak {
namespace {

// A receive that polls this often within one request never ends: the
// virtual host aborts, and the soak reports the crash with the request.
constexpr uint64_t PollsPerRequest = 10'000'000;

VirtualLine* active = nullptr;
std::unique_ptr<kv::test::SimulatorPeer> peer;
PacketTraceCallback traffic_trace = nullptr;  // the traffic's own callback, called after ours

}  // namespace

// The wrappers behind driver(): plain functions, as a loaded module's
// exports are.
struct VirtualCalls {
    static void trace(PacketTrace* trace) {
        StepTime step = step_of_text(trace->sent_text, trace->sent_length);
        step.sent_ms = trace->sent_time;
        step.reply_ms = trace->reply_time;
        step.result = trace->result;
        active->steps_.push_back(step);
        if (traffic_trace != nullptr) traffic_trace(trace);
    }

    // Takes the traffic's trace callback and installs ours in its place.
    static int32_t init(uint32_t reserved, const OptionEntry* options, uint16_t count) {
        std::vector<OptionEntry> ours(options, options + count);
        for (OptionEntry& option : ours) {
            if (std::strncmp(option.name, "PKT_DBG_WRITE", sizeof option.name) != 0) continue;
            std::memcpy(&traffic_trace, &option.value, sizeof traffic_trace);
            PacketTraceCallback callback = &trace;
            std::memcpy(&option.value, &callback, sizeof callback);
        }
        return init_controller_driver(reserved, ours.data(), count);
    }

    static int32_t timed(int32_t (*operation)(uint32_t, IoRequest*, StatusReply*), uint32_t port,
                         IoRequest* request, StatusReply* status) {
        kv::test::VirtualHost& host = kv::test::virtual_host();
        VirtualLine& line = *active;
        line.steps_.clear();
        host.set_poll_limit(host.poll_count() + PollsPerRequest);
        const uint64_t start = host.now_us();
        const int32_t result = operation(port, request, status);
        const std::string breach = time_limit_breach(line.steps_, host.now_us() - start,
                                                     {request->timeout_ms, request->retry_limit, line.baud_});
        if (!breach.empty() && line.counters_.outside_limits++ == 0)
            std::snprintf(line.counters_.first_outside, sizeof line.counters_.first_outside, "%s: %s",
                          line.counters_.current, breach.c_str());
        line.counters_.virtual_ms = host.now_us() / 1000;
        host.clear_log();  // nothing looks at it; a long run would fill the memory with it
        return result;
    }

    static int32_t read(uint32_t port, IoRequest* request, StatusReply* status) {
        return timed(&read_command, port, request, status);
    }
    static int32_t write(uint32_t port, IoRequest* request, StatusReply* status) {
        return timed(&write_command, port, request, status);
    }
    static int32_t force(uint32_t port, IoRequest* request, StatusReply* status) {
        return timed(&force_command, port, request, status);
    }
};

VirtualLine::VirtualLine(const kv::sim::Settings& settings, uint32_t baud, Counters& counters)
    : counters_(counters), baud_(baud) {
    active = this;
    kv::test::VirtualHost& host = kv::test::virtual_host();
    host.reset();
    host.set_configured_rate(baud);
    peer = std::make_unique<kv::test::SimulatorPeer>(settings);
    // The peer keeps every event for tests to look at; the soak looks at
    // none, and a long run would fill the memory with them.
    peer->simulator().set_event_sink({});
    host.attach(peer.get());
    driver_.path = "(linked in)";
    driver_.init_controller_driver = &VirtualCalls::init;
    driver_.notify_communication_close = &notify_communication_close;
    driver_.read_command = &VirtualCalls::read;
    driver_.write_command = &VirtualCalls::write;
    driver_.force_command = &VirtualCalls::force;
}

VirtualLine::~VirtualLine() {
    kv::test::virtual_host().attach(nullptr);
    peer.reset();
    active = nullptr;
}

}  // namespace kvsoak
