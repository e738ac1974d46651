// The soak's MQTT client, on libmosquitto: it follows everything kvgate
// publishes under the prefix (every value checked against what the element
// may have held, the status, each tag's stale mark, the sets' results) and
// sends the sets of the MQTT tags at a steady rate with bursts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "set_tracker.h"
#include "soak_context.h"

struct mosquitto;
struct mosquitto_message;

namespace kvgatesoak {

struct MqttFigures {
    Count messages{0}, values{0}, stale_marks{0};
    Count online{0}, offline{0};
    Count offline_while_up{0};  // kvgate said offline while its broker ran: its connection dropped
    Count connects{0};
    Count sets_not_sent{0};  // the client library took no set (not connected)
};

class SoakMqtt {
  public:
    SoakMqtt(SoakContext& context, uint16_t broker_port, std::string prefix, uint64_t result_limit_ms);
    ~SoakMqtt();

    bool start(std::string& error);
    void stop();

    // The broker is about to stop, or is about to start: the path's state.
    void broker_stopping();
    void broker_starting();

    // The set traffic: `per_second` sets at a steady pace, and every
    // `burst_every_s` seconds a burst that keeps every MQTT tag busy for
    // two seconds. Runs until the stop mark, or until quiet() is called.
    void run_sets(double per_second, uint32_t burst_every_s, uint64_t seed);
    // No more sets; waits at most `limit_ms` for those on their way.
    void quiet(uint64_t limit_ms);

    // The line was pulled now: each tag's time to its stale mark counts
    // from here (0 for a tag already marked stale).
    void line_pulled(uint64_t now_ms);
    // Ms from the last pull to the tag's (by its place in the plan) stale
    // mark, or UINT64_MAX if none came.
    uint64_t stale_after_pull(size_t tag) const;
    // kvgate is about to stop: its "offline" is no sign of trouble.
    void gateway_stopping();
    bool path_up(uint64_t now_ms) const;

    const MqttFigures& figures() const { return figures_; }
    SetTracker::Figures set_figures() const { return tracker_.figures(); }

  private:
    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_subscribe(mosquitto*, void* self, int, int, const int*);
    static void on_message(mosquitto*, void* self, const mosquitto_message* message);
    void message(const std::string& topic, const std::string& payload);
    void send_set(size_t mqtt_tag, std::mt19937_64& random);
    void expire();

    SoakContext& context_;
    uint16_t port_;
    std::string prefix_;
    std::vector<size_t> tags_;  // the MQTT tags' places in the plan
    SetTracker tracker_;
    mosquitto* client_ = nullptr;
    MqttFigures figures_;
    std::atomic<bool> quiet_{false};

    mutable std::mutex mutex_;
    bool broker_running_ = false;
    bool subscribed_ = false;
    uint64_t online_ms_ = 0;  // when this broker's run said "online" (0: not yet)
    bool gateway_stopping_ = false;
    uint64_t pulled_ms_ = 0;
    std::vector<bool> marked_stale_;     // the last message of each tag said stale
    std::vector<uint64_t> stale_after_;  // ms from the pull to its first stale mark since
};

}  // namespace kvgatesoak
