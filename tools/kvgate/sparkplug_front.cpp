/*
 * Joins a Sparkplug node to the value store, the write queue and its own MQTT connection.
 * tag_changed() marks a tag dirty; the thread in run() reads the marked tags from the store into
 * the node and then lets the node publish. In the other direction the connection's events go to
 * the node, which answers through publish(), subscribe(), reconnect() and write(). mutex_ guards
 * the dirty flags and stopping_, while parts_mutex_ guards the store and queue pointers that
 * switch_store() swaps.
 */
#include "sparkplug_front.h"

#include <chrono>

#include "line_thread.h"
#include "log.h"

namespace kvgate {

namespace {

// The node's timers (DBIRTH's wait, the figures) are looked at this often
// when no tag changes.
constexpr auto idle_wake = std::chrono::milliseconds(100);

int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SparkplugFront::SparkplugFront(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                               GatewayFigures& figures)
    : figures_(figures),
      store_(&store),
      writes_(&writes),
      node_(config.sparkplug, config.tags, map, figures, *this, *this),
      connection_(config.sparkplug.connection, "sparkplug", "Sparkplug MQTT", *this),
      dirty_(map.size(), true) {}

// The old owner is released last, once neither pointer leads into what it kept alive. The lock
// keeps update() and write() from using a pointer halfway through the swap.
void SparkplugFront::switch_store(ValueStore& store, WriteQueue& writes, std::shared_ptr<const void> owner) {
    std::lock_guard<std::mutex> lock(parts_mutex_);
    store_ = &store;
    writes_ = &writes;
    owner_ = std::move(owner);
}

SparkplugFront::~SparkplugFront() {
    stop();
}

bool SparkplugFront::prepare(std::string& error) {
    return connection_.prepare(error);
}

bool SparkplugFront::start(std::string& error) {
    std::vector<size_t> all(dirty_.size());
    for (size_t tag = 0; tag < all.size(); ++tag) all[tag] = tag;
    // Fills the node before the connection starts, so that the first births already have the
    // store's readings.
    update(all);
    if (!connection_.start(error)) {
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void SparkplugFront::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined before the NDEATH goes out, so that no flush() from run() can publish after it.
    if (thread_.joinable()) {
        thread_.join();
    }
    // A clean disconnect sends no will: NDEATH is published, and waited for.
    connection_.stop(
        {MqttMessage{node_.topic("NDEATH", false), node_.death_payload(unix_ms_now()), 1, false}},
        std::chrono::seconds(2));
}

void SparkplugFront::tag_changed(size_t tag) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_[tag] = true;
    }
    wake_.notify_all();
}

void SparkplugFront::update(const std::vector<size_t>& tags) {
    const uint64_t steady_now = steady_ms();
    const int64_t unix_now = unix_ms_now();
    for (size_t tag : tags) {
        const TagSnapshot snapshot = [&] {
            // Held for the snapshot only: write() takes this lock while the node holds its own, so
            // keeping it across node_.update() would take the two in the opposite order and could
            // deadlock.
            std::lock_guard<std::mutex> lock(parts_mutex_);
            return store_->snapshot(tag, steady_now);
        }();
        SparkplugReading reading;
        reading.good = !snapshot.stale;
        reading.registers = snapshot.registers;
        // Moves a steady clock reading to wall time by its age: read at 49000 with steady_now at
        // 50000 gives unix_now - 1000. A read_ms of 0 stays 0, for which the node puts in the time
        // of sending.
        reading.read_unix_ms =
            snapshot.read_ms == 0 ? 0 : unix_now - static_cast<int64_t>(steady_now - snapshot.read_ms);
        node_.update(tag, reading);
    }
}

void SparkplugFront::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        std::vector<size_t> changed;
        for (size_t tag = 0; tag < dirty_.size(); ++tag) {
            if (dirty_[tag]) {
                // Cleared before the store is read: a change that comes during update() sets it
                // again and is picked up on the next pass.
                dirty_[tag] = false;
                changed.push_back(tag);
            }
        }
        lock.unlock();
        update(changed);
        // Every change read so far goes in one DDATA.
        node_.flush(unix_ms_now());
        lock.lock();
        wake_.wait_for(lock, idle_wake, [this] {
            if (stopping_) return true;
            for (bool dirty : dirty_) {
                if (dirty) return true;
            }
            return false;
        });
    }
}

MqttMessage SparkplugFront::will() {
    return MqttMessage{node_.topic("NDEATH", false), node_.will_payload(unix_ms_now()), 1, false};
}

void SparkplugFront::connect_answered() {
    node_.connect_answered();
}

void SparkplugFront::connected() {
    figures_.sparkplug_connected.store(1);
    node_.connected(unix_ms_now());
}

void SparkplugFront::disconnected() {
    figures_.sparkplug_connected.store(0);
    node_.disconnected();
}

void SparkplugFront::message(const std::string& topic, const std::string& payload, bool) {
    node_.message(topic, payload, unix_ms_now());
}

void SparkplugFront::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    connection_.publish(topic, payload, qos, retain);
}

void SparkplugFront::subscribe(const std::string& topic, int qos) {
    connection_.subscribe(topic, qos);
}

void SparkplugFront::reconnect() {
    connection_.reconnect();
}

bool SparkplugFront::write(size_t tag, std::vector<uint16_t> registers) {
    WriteRequest request;
    request.tag = tag;
    request.offset = 0;
    request.registers = std::move(registers);
    // The line thread logs and counts the outcome; the value read back
    // after it comes to the host in DDATA.
    request.done = [](const WriteOutcome&) {};
    request.front = WriteFront::Sparkplug;
    std::lock_guard<std::mutex> lock(parts_mutex_);
    // Anything but Queued becomes false, which the node reports as a refusal.
    return writes_->submit(std::move(request)) == SubmitResult::Queued;
}

}  // namespace kvgate
