// The Sparkplug B edge node: this gateway is the node, the controller on
// its line the one device. It decides what to publish and when: NBIRTH
// with bdSeq, DBIRTH with every tag, DDATA by exception, DDEATH while the
// line gives nothing good, NDEATH as the will and on a clean stop; it
// follows a primary host's STATE, and turns NCMD and DCMD into rebirths
// and writes, refusing what does not fit. It holds no socket and no clock:
// the broker connection is a SparkplugLink, time is passed in (ms UTC), so
// tests drive every rule without a broker.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "sparkplug_metrics.h"
#include "tag_map.h"

namespace kvgate {

// What the node needs of a broker connection.
class SparkplugLink {
  public:
    virtual ~SparkplugLink() = default;
    virtual void publish(const std::string& topic, const std::string& payload, int qos, bool retain) = 0;
    virtual void subscribe(const std::string& topic, int qos) = 0;
    // Ends this session after what was published, without its will, and
    // connects again (asking the node for the next will).
    virtual void reconnect() = 0;
};

// Where a command's write goes: the gateway's write queue.
class SparkplugWrites {
  public:
    virtual ~SparkplugWrites() = default;
    // False when it cannot be queued.
    virtual bool write(size_t tag, std::vector<uint16_t> registers) = 0;
};

// A tag as the value store has it.
struct SparkplugReading {
    bool good = false;
    std::vector<uint16_t> registers;
    int64_t read_unix_ms = 0;  // the last good read, 0 before the first
};

// Node metric aliases; the device's metrics follow from device_alias_base.
enum NodeAlias : uint64_t {
    AliasRebirth = 1,
    AliasRequestsDone,
    AliasRequestsFailed,
    AliasLastStatus,
    AliasCycleMs,
    AliasStaleTags,
    AliasOverruns,
    AliasWritesDone,
    AliasWritesFailed,
    AliasModbusClients,
    AliasCommandsRefused,
    AliasLastRefusal,
    AliasRoundMs,
    AliasWritesPartial,
};
constexpr uint64_t device_alias_base = 100;  // tag i is alias 100 + i

// The line is back but not every tag has been read yet: DBIRTH waits at
// most this long for them, so that it carries values rather than nulls.
constexpr int64_t birth_settle_ms = 1000;
// A command payload longer than this is refused without being parsed.
constexpr size_t max_command_bytes = 256 * 1024;

class SparkplugNode {
  public:
    SparkplugNode(const SparkplugConfig& config, const std::vector<TagConfig>& tags, const TagMap& map,
                  const GatewayFigures& figures, SparkplugLink& link, SparkplugWrites& writes);

    // The NDEATH the next CONNECT registers as its will, with the next bdSeq.
    std::string will_payload(int64_t now_ms);
    // The broker answered that CONNECT: its bdSeq is the session's from here on.
    void connect_answered();
    void connected(int64_t now_ms);
    void disconnected();
    void message(const std::string& topic, const std::string& payload, int64_t now_ms);

    // The latest reading of a tag; published by flush().
    void update(size_t tag, const SparkplugReading& reading);
    // Births, deaths and data the readings and the time call for.
    void flush(int64_t now_ms);
    // The NDEATH of a clean stop: the session's bdSeq.
    std::string death_payload(int64_t now_ms) const;

    std::string topic(const char* type, bool device) const;
    uint32_t refusals() const;
    uint8_t session_bdseq() const;

  private:
    enum class Host : uint8_t { NotNeeded, Waiting, Online };

    void births(int64_t now_ms);
    void device_birth(int64_t now_ms);
    void device_death(int64_t now_ms);
    void device_data(int64_t now_ms);
    void node_data(int64_t now_ms, bool figures_due);
    void publish(const char* type, bool device, spb::Payload& payload, int qos);
    void host_state(const std::string& payload, int64_t now_ms);
    void node_command(const std::string& payload, int64_t now_ms);
    void device_command(const std::string& payload);
    void refuse(const std::string& why);
    void add_node_figures(spb::Payload& payload, int64_t now_ms, bool changed_only);
    void add_device_metric(spb::Payload& payload, size_t tag, int64_t now_ms, bool birth);
    bool device_alive() const;
    bool all_good() const;
    uint32_t stale_tags() const;
    int32_t tag_of(const spb::Payload_Metric& metric, std::string& why) const;

    const SparkplugConfig& config_;
    const std::vector<TagConfig>& tags_;
    const TagMap& map_;
    const GatewayFigures& figures_;
    SparkplugLink& link_;
    SparkplugWrites& writes_;

    mutable std::mutex mutex_;
    uint8_t next_bdseq_ = 0;
    uint8_t bdseq_ = 0;
    uint8_t seq_ = 0;
    bool connected_ = false;
    bool born_ = false;  // NBIRTH published in this session
    bool device_born_ = false;
    Host host_ = Host::NotNeeded;
    int64_t host_timestamp_ = -1;  // of the newest STATE taken
    int64_t alive_since_ms_ = -1;  // the line gave something good while the device was dead
    std::vector<SparkplugReading> current_;
    std::vector<SparkplugReading> published_;  // as the host last heard them
    std::vector<uint32_t> published_figures_;
    int64_t figures_due_ms_ = 0;
    uint32_t refusals_ = 0;
    std::string last_refusal_;
    bool refusal_unpublished_ = false;
};

}  // namespace kvgate
