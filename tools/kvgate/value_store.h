// The latest value of every tag, as the Modbus registers or coils that hold
// it, with its quality. The line thread writes it; the Modbus clients and
// the MQTT bridge read it, never waiting for the line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tag_map.h"
#include "update_sink.h"

namespace kvgate {

enum class ReadAnswer : uint8_t { Ok, NotMapped, Stale };

struct TagSnapshot {
    std::vector<uint16_t> registers;  // words, or 0/1 per coil
    bool stale = true;
    uint64_t read_ms = 0;  // when it was last read successfully (0: never)
};

class ValueStore {
  public:
    ValueStore(const TagMap& map, const std::vector<uint32_t>& intervals_ms);

    void set_sink(UpdateSink* sink) { sink_ = sink; }

    // A reload: each tag takes the value, quality and age of tag kept[tag]
    // of `before` (-1: none), so what did not change stays as fresh as it
    // was and is not announced again.
    void adopt(const ValueStore& before, const std::vector<int>& kept);

    // A read of the tag succeeded with these registers (or coils).
    void store(size_t tag, const std::vector<uint16_t>& registers, uint64_t now_ms);
    // Registers [offset, offset + n) of the tag were written on the line.
    void store_written(size_t tag, uint32_t offset, const std::vector<uint16_t>& registers);
    // A read of the tag failed, for the reason `why` (one line).
    void failed(size_t tag, const std::string& why = std::string());
    // Reports tags that went stale with age since the last call.
    void check_quality(uint64_t now_ms);

    // Registers or coils [first, first + count), each of a tag and none stale.
    ReadAnswer read(Space space, uint32_t first, uint32_t count, uint64_t now_ms,
                    std::vector<uint16_t>& out) const;

    TagSnapshot snapshot(size_t tag, uint64_t now_ms) const;
    // Why the tag's last read failed; empty once a read succeeds.
    std::string last_error(size_t tag) const;
    uint32_t stale_tags(uint64_t now_ms) const;

  private:
    struct Entry {
        std::vector<uint16_t> registers;
        bool last_read_ok = false;
        uint64_t read_ms = 0;
        bool reported_stale = true;
        std::string last_error;
    };
    bool stale_locked(size_t tag, uint64_t now_ms) const;
    void notify(const std::vector<size_t>& tags);

    const TagMap& map_;
    std::vector<uint32_t> intervals_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    UpdateSink* sink_ = nullptr;
};

}  // namespace kvgate
