/*
 * Turns one request PDU into the PDU that answers it. answer() settles the unit id and picks the
 * path by function code; reads are filled from the value store or the gateway's counters, while
 * writes are split by tag and handed to the blocking callback. Each path checks the length before
 * it looks at any field beyond the function code, and the first check that fails becomes the
 * exception sent back. A write's normal reply is built beforehand but returned only after every
 * part has succeeded.
 */
#include "modbus_answer.h"

namespace kvgate {

namespace {

// The protocol's own bounds on what one request may ask for.
constexpr uint32_t max_read_bits = 2000;
// 125 registers make 250 data bytes, as do 2000 packed bits, so the byte count of a read reply
// fits its single byte.
constexpr uint32_t max_read_registers = 125;
constexpr uint32_t max_write_bits = 1968;
constexpr uint32_t max_write_registers = 123;

uint16_t be16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// High byte first, the order be16() reads; bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The top bit of the echoed function code marks an exception: a refused 0x03 is answered 0x83 and
// then the code.
std::vector<uint8_t> exception(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | 0x80), code};
}

// Summed in 64 bits so that the end cannot wrap; a range ending exactly at register_space still
// fits.
bool in_space(uint32_t first, uint32_t count) {
    return uint64_t{first} + count <= register_space;
}

}  // namespace

// All but the callback are kept as references, so they must outlive this object. `tags` must be in
// the order of the map's tag numbers, since write() indexes it by them.
ModbusAnswerer::ModbusAnswerer(const ModbusConfig& config, const TagMap& map,
                               const std::vector<TagConfig>& tags, ValueStore& store,
                               const GatewayFigures& figures, BlockingWrite write)
    : config_(config), map_(map), tags_(tags), store_(store), figures_(figures), write_(std::move(write)) {}

std::optional<std::vector<uint8_t>> ModbusAnswerer::answer(uint8_t unit, const uint8_t* pdu, size_t length,
                                                           uint64_t now_ms) {
    // Without a function code there is nothing to echo, not even in an exception.
    if (length < 1) {
        return std::nullopt;
    }
    const uint8_t function = pdu[0];
    // Comes before the function code is looked at, so another unit's request gets the unit policy
    // even when its function is unknown.
    if (unit != config_.unit_id) {
        if (config_.other_unit == UnitIdPolicy::Ignore) {
            return std::nullopt;
        }
        return exception(function, ExceptionWrongUnit);
    }
    switch (function) {
        case 0x01:
            return read_bits(pdu, length, now_ms);
        case 0x03:
            return read_registers(pdu, length, now_ms);
        case 0x04:
            return read_figures(pdu, length, now_ms);
        case 0x05: {
            if (length != 5) return exception(function, ExceptionIllegalValue);
            const uint16_t value = be16(pdu + 3);
            // A single coil has just these two encodings, on and off; any other value is refused
            // rather than taken as on.
            if (value != 0xFF00 && value != 0x0000) return exception(function, ExceptionIllegalValue);
            return write(function, Space::Coil, be16(pdu + 1), {static_cast<uint16_t>(value != 0)},
                         std::vector<uint8_t>(pdu, pdu + 5));
        }
        case 0x06:
            if (length != 5) return exception(function, ExceptionIllegalValue);
            return write(function, Space::Holding, be16(pdu + 1), {be16(pdu + 3)},
                         std::vector<uint8_t>(pdu, pdu + 5));
        case 0x0F: {
            if (length < 6) return exception(function, ExceptionIllegalValue);
            const uint32_t count = be16(pdu + 3);
            const uint32_t bytes = pdu[5];
            // The count, the byte count and the real length must all agree before the loop indexes
            // the data: 10 coils need (10 + 7) / 8 = 2 bytes, so a PDU of 8.
            if (count < 1 || count > max_write_bits || bytes != (count + 7) / 8 || length != 6 + bytes) {
                return exception(function, ExceptionIllegalValue);
            }
            std::vector<uint16_t> bits;
            for (uint32_t i = 0; i < count; ++i) {
                // Lowest bit first: coil 9 of the request is bit 1 of its second data byte.
                bits.push_back(static_cast<uint16_t>((pdu[6 + i / 8] >> (i % 8)) & 1u));
            }
            // The reply repeats the function, first address and count, without the data.
            return write(function, Space::Coil, be16(pdu + 1), bits, std::vector<uint8_t>(pdu, pdu + 5));
        }
        case 0x10: {
            if (length < 6) return exception(function, ExceptionIllegalValue);
            const uint32_t count = be16(pdu + 3);
            const uint32_t bytes = pdu[5];
            if (count < 1 || count > max_write_registers || bytes != 2 * count || length != 6 + bytes) {
                return exception(function, ExceptionIllegalValue);
            }
            std::vector<uint16_t> words;
            for (uint32_t i = 0; i < count; ++i) {
                words.push_back(be16(pdu + 6 + 2 * i));
            }
            return write(function, Space::Holding, be16(pdu + 1), words, std::vector<uint8_t>(pdu, pdu + 5));
        }
        default:
            return exception(function, ExceptionIllegalFunction);
    }
}

// The values a read of coils or holding registers asks for, or the
// exception that answers it instead.
std::optional<std::vector<uint8_t>> ModbusAnswerer::read_values(const uint8_t* pdu, size_t length,
                                                                Space space, uint32_t most, uint64_t now_ms,
                                                                std::vector<uint16_t>& values) {
    // pdu[0] may be read here even when the length is wrong, because answer() has already turned
    // away an empty PDU.
    if (length != 5) return exception(pdu[0], ExceptionIllegalValue);
    const uint32_t first = be16(pdu + 1);
    const uint32_t count = be16(pdu + 3);
    if (count < 1 || count > most) return exception(pdu[0], ExceptionIllegalValue);
    if (!in_space(first, count)) return exception(pdu[0], ExceptionIllegalAddress);
    switch (store_.read(space, first, count, now_ms, values)) {
        case ReadAnswer::NotMapped:
            return exception(pdu[0], ExceptionIllegalAddress);
        case ReadAnswer::Stale:
            return exception(pdu[0], ExceptionStale);
        case ReadAnswer::Ok:
            break;
    }
    return std::nullopt;
}

std::vector<uint8_t> ModbusAnswerer::read_bits(const uint8_t* pdu, size_t length, uint64_t now_ms) {
    std::vector<uint16_t> bits;
    if (auto refused = read_values(pdu, length, Space::Coil, max_read_bits, now_ms, bits)) {
        return *refused;
    }
    const uint32_t count = be16(pdu + 3);
    std::vector<uint8_t> reply{pdu[0], static_cast<uint8_t>((count + 7) / 8)};
    // Zeroed first, so the unused high bits of the last byte stay 0: 10 coils fill byte one and
    // the two low bits of byte two.
    reply.resize(2 + reply[1], 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (bits[i] != 0) {
            reply[2 + i / 8] = static_cast<uint8_t>(reply[2 + i / 8] | (1u << (i % 8)));
        }
    }
    return reply;
}

std::vector<uint8_t> ModbusAnswerer::read_registers(const uint8_t* pdu, size_t length, uint64_t now_ms) {
    std::vector<uint16_t> words;
    if (auto refused = read_values(pdu, length, Space::Holding, max_read_registers, now_ms, words)) {
        return *refused;
    }
    std::vector<uint8_t> reply{pdu[0], static_cast<uint8_t>(2 * words.size())};
    for (uint16_t word : words) {
        put16(reply, word);
    }
    return reply;
}

namespace {

// Where each input register's figure comes from: a counter in one
// register, or in two, low word first. The stale-tag count is worked out
// when asked for.
struct FigureSource {
    // Counted from figures_base, not an absolute register address.
    uint16_t offset;
    std::atomic<uint32_t> GatewayFigures::*counter;
    uint16_t registers;
};

constexpr FigureSource figure_sources[] = {
    {FigureRequestsDone, &GatewayFigures::requests_done, 2},
    {FigureRequestsFailed, &GatewayFigures::requests_failed, 2},
    {FigureLastStatus, &GatewayFigures::last_status, 1},
    {FigureLineRoundMs, &GatewayFigures::line_round_ms, 1},
    {FigureOverruns, &GatewayFigures::overruns, 2},
    {FigureWritesDone, &GatewayFigures::writes_done, 2},
    {FigureWritesFailed, &GatewayFigures::writes_failed, 2},
    {FigureModbusClients, &GatewayFigures::modbus_clients, 1},
    {FigureMqttConnected, &GatewayFigures::mqtt_connected, 1},
    {FigureRoundMs, &GatewayFigures::round_ms, 1},
    {FigureWritesPartial, &GatewayFigures::writes_partial, 2},
};

}  // namespace

// Offsets that no source covers read as 0. For a two-register counter holding 0x00012345, the
// first register gives 0x2345 and the second, shifted by 16, gives 0x0001.
uint16_t ModbusAnswerer::figure(uint16_t offset, uint64_t now_ms) const {
    if (offset == FigureStaleTags) {
        return static_cast<uint16_t>(store_.stale_tags(now_ms));
    }
    for (const FigureSource& source : figure_sources) {
        if (offset >= source.offset && offset < source.offset + source.registers) {
            const uint32_t value = (figures_.*source.counter).load();
            return static_cast<uint16_t>(value >> (16 * (offset - source.offset)));
        }
    }
    return 0;
}

std::vector<uint8_t> ModbusAnswerer::read_figures(const uint8_t* pdu, size_t length, uint64_t now_ms) {
    if (length != 5) return exception(pdu[0], ExceptionIllegalValue);
    const uint32_t first = be16(pdu + 1);
    const uint32_t count = be16(pdu + 3);
    if (count < 1 || count > max_read_registers) return exception(pdu[0], ExceptionIllegalValue);
    // The whole range must lie within the figures; the lower bound also keeps the subtraction
    // below from going negative.
    if (first < config_.figures_base ||
        uint64_t{first} + count > uint64_t{config_.figures_base} + figure_count) {
        return exception(pdu[0], ExceptionIllegalAddress);
    }
    std::vector<uint8_t> reply{pdu[0], static_cast<uint8_t>(2 * count)};
    for (uint32_t i = 0; i < count; ++i) {
        put16(reply, figure(static_cast<uint16_t>(first + i - config_.figures_base), now_ms));
    }
    return reply;
}

// Works in two passes: the first checks the whole range and cuts it into one request per tag, so a
// bad address or a split value is refused before anything is written.
std::vector<uint8_t> ModbusAnswerer::write(uint8_t function, Space space, uint32_t first,
                                           const std::vector<uint16_t>& values, std::vector<uint8_t> reply) {
    if (!in_space(first, static_cast<uint32_t>(values.size())))
        return exception(function, ExceptionIllegalAddress);
    // Every register must be of a writable tag, and each 32-bit value must
    // be written whole: half of one would be a value no one asked for.
    std::vector<WriteRequest> requests;
    // The inner loop does the advancing; it takes at least one value, since the tag was looked up
    // at this same register.
    for (uint32_t i = 0; i < values.size();) {
        const int32_t tag = map_.tag_at(space, first + i);
        if (tag < 0 || !tags_[static_cast<size_t>(tag)].writable) {
            return exception(function, ExceptionIllegalAddress);
        }
        const TagLayout& layout = map_.layout(static_cast<size_t>(tag));
        WriteRequest request;
        request.tag = static_cast<size_t>(tag);
        // Relative to the tag's own start: a write from register 102 into a tag that begins at 100
        // has offset 2.
        request.offset = first + i - layout.first_register;
        while (i < values.size() && map_.tag_at(space, first + i) == tag) {
            request.registers.push_back(values[i]);
            ++i;
        }
        // With two registers per value, offset 2 and four registers pass; offset 1, or three
        // registers, is refused.
        if (request.offset % layout.registers_per_value != 0 ||
            request.registers.size() % layout.registers_per_value != 0) {
            return exception(function, ExceptionIllegalValue);
        }
        requests.push_back(std::move(request));
    }
    // Carried out in address order, each waiting for its outcome, and ended by the first that
    // fails; tags written before it keep their new values.
    for (WriteRequest& request : requests) {
        const std::optional<WriteOutcome> outcome = write_(std::move(request));
        if (!outcome) return exception(function, ExceptionBusy);
        if (!outcome->ok) return exception(function, ExceptionWriteFailed);
    }
    return reply;
}

}  // namespace kvgate
