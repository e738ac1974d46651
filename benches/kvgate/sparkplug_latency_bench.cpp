// A value's change on the controller to the message at a subscriber, for
// the plain MQTT front and the Sparkplug B front side by side in one run:
// both fronts on the gateway of the benchmarks, one mosquitto started here
// on loopback, one subscriber for both. Each change is a write through the
// line (the controller holds the new value once it answers); the value
// store tells both fronts at the same moment, so the difference is what
// each front does from there. Also the sizes of DBIRTH, of a DDATA of one
// changed tag, and of the same change on the plain topic.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "bench_gateway.h"
#include "mqtt_bridge.h"
#include "sparkplug_front.h"

namespace kvgate_bench {
namespace {

using Clock = std::chrono::steady_clock;
// Writes made in one benchmark iteration. The values run from 30001 to 30000 + changes, so the
// count has to stay small enough for them to fit a 16-bit register.
constexpr int changes = 200;

// Binding with port 0 makes the kernel pick an unused port, and getsockname reads back which one.
// The socket is closed before returning so that the broker can bind the same port.
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// mosquitto on 127.0.0.1:port, stopped with the object.
class Broker {
  public:
    explicit Broker(uint16_t port) {
        // mkdtemp overwrites the X characters in place, so this must be a writable array. If it
        // fails, folder_ stays empty and pid_ stays -1: started() is false and the destructor has
        // nothing to undo.
        char folder[] = "/tmp/kv-bench-broker.XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child can read it. Started as root, mosquitto would switch to
        // another account unless the file names root.
        std::ofstream(folder_ + "/mosquitto.conf")
            << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
            << (::getuid() == 0 ? "user root\n" : "");
        pid_ = ::fork();
        // In the child, execl returns only on failure. _exit then ends the process without running
        // the exit handlers or flushing the stdio buffers copied from the benchmark.
        if (pid_ == 0) {
            const std::string config = folder_ + "/mosquitto.conf";
            // Its log would mix with the benchmark's table.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(MOSQUITTO_PROGRAM, MOSQUITTO_PROGRAM, "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Broker() {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        // waitpid reaps the child and makes sure it is gone before its configuration is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // rmdir works on an empty folder only, so the file goes first.
        if (!folder_.empty()) {
            std::remove((folder_ + "/mosquitto.conf").c_str());
            ::rmdir(folder_.c_str());
        }
    }
    // True once the fork succeeded, which does not yet mean that mosquitto listens. That shows
    // when Subscriber connects.
    bool started() const { return pid_ > 0; }

  private:
    std::string folder_;
    pid_t pid_ = -1;
};

// One subscriber for both fronts: when each value arrived on each.
class Subscriber {
  public:
    explicit Subscriber(uint16_t port) {
        // A null id lets the library generate one, which it allows only with a clean session
        // (true). `this` comes back as the `self` argument of on_message.
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(client_, &Subscriber::on_message);
        // The broker needs a moment to open its port after the fork. 50 attempts with 50 ms pauses
        // allow about 2.5 s; after that connected_ stays false and the caller has to check it.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (mosquitto_connect(client_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
                connected_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mosquitto_subscribe(client_, nullptr, "bench/kv1/d0_0", 0);
        mosquitto_subscribe(client_, nullptr, "spBv1.0/bench/#", 0);
        // Starts the library's network thread, which runs on_message. From here on the arrival
        // maps and sizes are shared between two threads.
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        // The order is required: without force, loop_stop waits for the network thread, which ends
        // after a disconnect. Once it has ended, no callback can touch this object and the client
        // can be destroyed.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    bool connected() const { return connected_; }

    // Waits until `value` has come on both, at most `limit`; which of them
    // it came on.
    std::pair<bool, bool> wait_both(uint32_t value, std::chrono::milliseconds limit, Clock::time_point& plain,
                                    Clock::time_point& sparkplug) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before sleeping, so values that arrived before this call count
        // too. The mutex is released during the wait, which lets on_message store arrivals.
        arrived_.wait_for(lock, limit,
                          [&] { return plain_.count(value) != 0 && sparkplug_.count(value) != 0; });
        // After a time-out one of the two may still have come, so each is looked up separately.
        // The caller's time point is left untouched for a front whose value is missing.
        const bool on_plain = plain_.count(value) != 0;
        const bool on_sparkplug = sparkplug_.count(value) != 0;
        if (on_plain) plain = plain_[value];
        if (on_sparkplug) sparkplug = sparkplug_[value];
        return {on_plain, on_sparkplug};
    }
    // A size of 0 stands for no DBIRTH so far. Returns false if that is still so after `limit`.
    bool wait_birth(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return dbirth_bytes_ != 0; });
    }
    size_t dbirth_bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dbirth_bytes_;
    }
    size_t ddata_bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ddata_bytes_;
    }
    size_t plain_bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return plain_bytes_;
    }

  private:
    static void on_message(mosquitto*, void* self, const mosquitto_message* message) {
        // Taken before the copying, the parsing and the lock, so that decoding this message, which
        // costs more for Sparkplug, is not counted in its latency.
        const Clock::time_point now = Clock::now();
        Subscriber& subscriber = *static_cast<Subscriber*>(self);
        const std::string topic = message->topic;
        const std::string payload(static_cast<const char*>(message->payload),
                                  static_cast<size_t>(std::max(0, message->payloadlen)));
        std::lock_guard<std::mutex> lock(subscriber.mutex_);
        if (topic == "bench/kv1/d0_0") {
            // emplace leaves an existing entry alone, so a repeated value keeps the time of its
            // first arrival.
            subscriber.plain_.emplace(static_cast<uint32_t>(std::strtoul(payload.c_str(), nullptr, 10)), now);
            subscriber.plain_bytes_ = payload.size();
        } else if (topic.find("/DBIRTH/") != std::string::npos) {
            subscriber.dbirth_bytes_ = payload.size();
        } else if (topic.find("/DDATA/") != std::string::npos) {
            kvgate::spb::Payload data;
            if (!data.ParseFromString(payload)) return;
            for (const kvgate::spb::Payload_Metric& metric : data.metrics()) {
                // The values stored here are looked up by what the benchmark wrote to tag 0, so
                // this alias has to be that tag's.
                if (metric.alias() == kvgate::device_alias_base) {
                    subscriber.sparkplug_.emplace(metric.int_value(), now);
                    // A DDATA carrying further metrics would be larger, so it gives an arrival
                    // time but no size.
                    if (data.metrics_size() == 1) subscriber.ddata_bytes_ = payload.size();
                }
            }
        }
        subscriber.arrived_.notify_all();
    }

    mosquitto* client_ = nullptr;
    bool connected_ = false;
    // Guards the maps and the three sizes below; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<uint32_t, Clock::time_point> plain_;
    std::map<uint32_t, Clock::time_point> sparkplug_;
    size_t dbirth_bytes_ = 0;
    size_t ddata_bytes_ = 0;
    size_t plain_bytes_ = 0;
};

// Takes its own copy to sort. With 200 values, 0.5 picks index 100 and 0.9 index 180; min keeps a
// fraction of 1 inside the range. `values` must not be empty, or size() - 1 wraps around.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

void BM_DdataLatencyAgainstPlainMqtt(benchmark::State& state) {
    BenchGateway& gateway = shared_gateway();
    if (!gateway.error.empty()) {
        state.SkipWithError(gateway.error.c_str());
        return;
    }
    const uint16_t port = free_port();
    // Declared before the subscriber and both fronts, so it is destroyed after them and the broker
    // outlives its clients.
    Broker broker(port);
    if (!broker.started()) {
        state.SkipWithError("cannot start mosquitto");
        return;
    }
    Subscriber subscriber(port);
    if (!subscriber.connected()) {
        state.SkipWithError("the broker does not answer");
        return;
    }
    kvgate::Config& config = gateway.config;
    config.mqtt.enabled = true;
    config.mqtt.port = port;
    // The subscriber's topics are fixed strings: this prefix and the group_id below must match
    // them, or nothing is counted as arrived.
    config.mqtt.prefix = "bench/kv1";
    config.mqtt.qos = 0;
    config.mqtt.republish_s = 0;
    config.sparkplug.enabled = true;
    config.sparkplug.group_id = "bench";
    config.sparkplug.edge_node_id = "kv1";
    config.sparkplug.device_id = "line1";
    config.sparkplug.figures_s = 0;
    // Copies the settings made above, so it must follow them. The client id then has to differ,
    // because a broker drops a connected client when another connects with the same id.
    config.sparkplug.connection = config.mqtt;
    config.sparkplug.connection.client_id = "kvgate-bench-sparkplug";
    kvgate::MqttBridge plain(config, gateway.map, *gateway.store, gateway.writes, gateway.figures);
    kvgate::SparkplugFront sparkplug(config, gateway.map, *gateway.store, gateway.writes, gateway.figures);
    kvgate::UpdateFanOut fronts;
    fronts.add(&plain);
    fronts.add(&sparkplug);
    // The store now points at local objects, so the sink is set back to null before they go out of
    // scope at the end of the run.
    gateway.store->set_sink(&fronts);
    std::string error;
    if (!plain.start(error) || !sparkplug.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    gateway.line->start();
    if (!subscriber.wait_birth(std::chrono::seconds(10))) {
        state.SkipWithError("no DBIRTH");
        return;
    }

    std::vector<double> plain_ms;
    std::vector<double> sparkplug_ms;
    uint32_t missing_plain = 0;
    uint32_t missing_sparkplug = 0;
    // Each change adds one, giving 30001, 30002 and so on. Every value is distinct, so it
    // identifies its own write in the subscriber's maps.
    uint32_t value = 30000;
    for (auto _ : state) {
        for (int change = 0; change < changes; ++change) {
            ++value;
            kvgate::WriteRequest request;
            request.tag = 0;
            request.registers = {static_cast<uint16_t>(value)};
            // The outcome is not used: a write that fails shows up as a value missing on both
            // fronts after the 2 s wait.
            request.done = [](const kvgate::WriteOutcome&) {};
            // Started before the submit, so both latencies include the queueing and the write on
            // the line, which are common to the two fronts.
            const Clock::time_point start = Clock::now();
            gateway.writes.submit(std::move(request));
            Clock::time_point plain_at;
            Clock::time_point sparkplug_at;
            const auto [on_plain, on_sparkplug] =
                subscriber.wait_both(value, std::chrono::seconds(2), plain_at, sparkplug_at);
            missing_plain += on_plain ? 0 : 1;
            missing_sparkplug += on_sparkplug ? 0 : 1;
            // Both lists grow together, so the percentiles compare the same changes. If only the
            // plain message came, missing_sparkplug rises by one and neither list gets an entry.
            if (!on_plain || !on_sparkplug) continue;
            plain_ms.push_back(std::chrono::duration<double, std::milli>(plain_at - start).count());
            sparkplug_ms.push_back(std::chrono::duration<double, std::milli>(sparkplug_at - start).count());
        }
    }
    // The line stops first, then the store lets go of the fronts, and only then are the fronts
    // themselves stopped.
    gateway.line->stop();
    gateway.store->set_sink(nullptr);
    plain.stop();
    sparkplug.stop();
    // The lists have equal length, so this one test covers the precondition of percentile for
    // both.
    if (plain_ms.empty()) {
        state.SkipWithError("no change arrived");
        return;
    }
    const double plain_p50 = percentile(plain_ms, 0.5);
    const double sparkplug_p50 = percentile(sparkplug_ms, 0.5);
    state.counters["changes"] = static_cast<double>(plain_ms.size());
    state.counters["missing_plain"] = missing_plain;
    state.counters["missing_sparkplug"] = missing_sparkplug;
    state.counters["plain_p50_ms"] = plain_p50;
    state.counters["plain_p90_ms"] = percentile(plain_ms, 0.9);
    state.counters["sparkplug_p50_ms"] = sparkplug_p50;
    state.counters["sparkplug_p90_ms"] = percentile(sparkplug_ms, 0.9);
    state.counters["ratio_p50"] = sparkplug_p50 / plain_p50;
    state.counters["dbirth_bytes"] = static_cast<double>(subscriber.dbirth_bytes());
    state.counters["ddata_bytes"] = static_cast<double>(subscriber.ddata_bytes());
    state.counters["plain_bytes"] = static_cast<double>(subscriber.plain_bytes());
}
// One iteration already holds all the changes. Wall time is used because this thread mostly sleeps
// while other threads and the broker work.
BENCHMARK(BM_DdataLatencyAgainstPlainMqtt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace kvgate_bench
