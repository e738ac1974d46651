// Answers one Modbus request from the tag map and the latest values: the
// protocol's rules, free of sockets, so tests drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "tag_map.h"
#include "value_store.h"
#include "write_queue.h"

namespace kvgate {

enum ModbusException : uint8_t {
    ExceptionIllegalFunction = 0x01,
    ExceptionIllegalAddress = 0x02,  // no tag there, or a write to a tag that is not writable
    ExceptionIllegalValue = 0x03,    // counts out of bounds, lengths that disagree, half a 32-bit value
    ExceptionWriteFailed = 0x04,     // the controller did not take the write
    ExceptionBusy = 0x06,            // too many writes already waiting for the line
    ExceptionWrongUnit = 0x0A,       // a unit id that is not this gateway's
    ExceptionStale = 0x0B,           // a tag the read touches is stale
};

// Carries out one write on the line and returns its outcome; nullopt when
// it could not be queued.
using BlockingWrite = std::function<std::optional<WriteOutcome>(WriteRequest)>;

class ModbusAnswerer {
  public:
    ModbusAnswerer(const ModbusConfig& config, const TagMap& map, const std::vector<TagConfig>& tags,
                   ValueStore& store, const GatewayFigures& figures, BlockingWrite write);

    // The answer PDU to `pdu` (function code first) for unit `unit`; nullopt
    // for no answer at all (another unit id, when those are ignored).
    std::optional<std::vector<uint8_t>> answer(uint8_t unit, const uint8_t* pdu, size_t length,
                                               uint64_t now_ms);

  private:
    std::vector<uint8_t> read_bits(const uint8_t* pdu, size_t length, uint64_t now_ms);
    std::vector<uint8_t> read_registers(const uint8_t* pdu, size_t length, uint64_t now_ms);
    std::vector<uint8_t> read_figures(const uint8_t* pdu, size_t length, uint64_t now_ms);
    std::vector<uint8_t> write(uint8_t function, Space space, uint32_t first,
                               const std::vector<uint16_t>& values, std::vector<uint8_t> reply);
    uint16_t figure(uint16_t offset, uint64_t now_ms) const;

    const ModbusConfig& config_;
    const TagMap& map_;
    const std::vector<TagConfig>& tags_;
    ValueStore& store_;
    const GatewayFigures& figures_;
    BlockingWrite write_;
};

}  // namespace kvgate
