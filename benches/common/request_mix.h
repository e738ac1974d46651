// The requests the benchmarks time, as an HMI would send them, and what it
// takes to run one through the driver's exports.
#pragma once

#include <cstdint>
#include <string>

#include "driver/status_codes.h"
#include "vexon/kv1000.h"

namespace kv::bench {

struct MixRequest {
    const char* name;
    Operation operation;
    uint16_t device_code;
    uint32_t address;
    uint16_t bit;
    uint8_t data_type;
    uint16_t count;
    // The canned reply to the request's read command (a force of a word's
    // bit reads the word): this item text, `reply_items` times.
    const char* reply_item;
    uint16_t reply_items;
};

// One of each kind of request that matters for cost: the shortest and the
// longest replies, packed bits, a full write command and both kinds of
// force (a bit's own command, and the read-modify-write of a DM word).
extern const MixRequest request_mix[];
extern const size_t request_mix_size;

// The entry of that name, or null.
const MixRequest* find_request(const std::string& name);

// The data reply the canned controller gives the entry's read command.
std::string canned_read_reply(const MixRequest& entry);

// A request record as a host keeps it: its address block, its data buffer
// (write values filled in, force: 1, which sets) and a status reply, all
// owned here so the records' pointers stay valid.
class PreparedRequest {
  public:
    static constexpr size_t DataBytes = 512;

    explicit PreparedRequest(const MixRequest& entry, uint16_t timeout_ms = 2000, uint8_t retry_limit = 1);
    PreparedRequest(const PreparedRequest&) = delete;
    PreparedRequest& operator=(const PreparedRequest&) = delete;

    // Calls the entry's operation on `port`; its result, 1 or 0.
    int32_t run(uint32_t port);

    const MixRequest& entry() const { return entry_; }
    const StatusReply& status() const { return status_; }
    const uint8_t* data() const { return data_; }

  private:
    const MixRequest& entry_;
    IoArg io_arg_{};
    IoRequest request_{};
    StatusReply status_{};
    uint8_t data_[DataBytes] = {};
};

}  // namespace kv::bench
