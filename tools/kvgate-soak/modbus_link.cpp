#include "modbus_link.h"

#include <modbus/modbus.h>

#include <cerrno>

namespace kvgatesoak {

ModbusLink::~ModbusLink() {
    close();
}

bool ModbusLink::connect(uint16_t port, uint32_t answer_ms) {
    close();
    context_ = modbus_new_tcp("127.0.0.1", port);
    if (context_ == nullptr) return false;
    modbus_set_slave(context_, 1);  // kvgate's unit_id
    modbus_set_response_timeout(context_, answer_ms / 1000, (answer_ms % 1000) * 1000);
    if (modbus_connect(context_) != 0) {
        close();
        return false;
    }
    return true;
}

void ModbusLink::close() {
    if (context_ == nullptr) return;
    modbus_close(context_);
    modbus_free(context_);
    context_ = nullptr;
}

Answer ModbusLink::outcome(int rc) {
    if (rc >= 0) return Answer{AnswerKind::Normal, 0};
    const int code = errno - MODBUS_ENOBASE;
    if (code >= 1 && code <= 11) return Answer{AnswerKind::Exception, static_cast<uint8_t>(code)};
    // Anything else leaves the connection in doubt (a late answer would be
    // taken for the next one's): start again.
    close();
    return Answer{AnswerKind::Lost, 0};
}

Answer ModbusLink::read_holding(uint32_t first, uint32_t count, std::vector<uint16_t>& out) {
    if (context_ == nullptr) return {};
    out.assign(count, 0);
    return outcome(
        modbus_read_registers(context_, static_cast<int>(first), static_cast<int>(count), out.data()));
}

Answer ModbusLink::read_inputs(uint32_t first, uint32_t count, std::vector<uint16_t>& out) {
    if (context_ == nullptr) return {};
    out.assign(count, 0);
    return outcome(
        modbus_read_input_registers(context_, static_cast<int>(first), static_cast<int>(count), out.data()));
}

Answer ModbusLink::read_coils(uint32_t first, uint32_t count, std::vector<uint16_t>& out) {
    if (context_ == nullptr) return {};
    std::vector<uint8_t> bits(count, 0);
    const Answer answer =
        outcome(modbus_read_bits(context_, static_cast<int>(first), static_cast<int>(count), bits.data()));
    out.assign(bits.begin(), bits.end());
    return answer;
}

Answer ModbusLink::write_holding(uint32_t first, const std::vector<uint16_t>& values) {
    if (context_ == nullptr) return {};
    if (values.size() == 1)
        return outcome(modbus_write_register(context_, static_cast<int>(first), values[0]));
    return outcome(modbus_write_registers(context_, static_cast<int>(first), static_cast<int>(values.size()),
                                          values.data()));
}

Answer ModbusLink::write_coils(uint32_t first, const std::vector<uint16_t>& values) {
    if (context_ == nullptr) return {};
    if (values.size() == 1)
        return outcome(modbus_write_bit(context_, static_cast<int>(first), values[0] != 0));
    std::vector<uint8_t> bits(values.begin(), values.end());
    return outcome(
        modbus_write_bits(context_, static_cast<int>(first), static_cast<int>(bits.size()), bits.data()));
}

bool ModbusLink::abandon_write(bool coils, uint32_t first, const std::vector<uint16_t>& values) {
    if (context_ == nullptr) return false;
    // The request as libmodbus would send it, without waiting for the answer.
    std::vector<uint8_t> pdu;
    const uint16_t count = static_cast<uint16_t>(values.size());
    pdu.push_back(1);  // unit id
    if (coils) {
        pdu.push_back(0x0F);
        pdu.push_back(static_cast<uint8_t>(first >> 8));
        pdu.push_back(static_cast<uint8_t>(first));
        pdu.push_back(static_cast<uint8_t>(count >> 8));
        pdu.push_back(static_cast<uint8_t>(count));
        const uint8_t bytes = static_cast<uint8_t>((count + 7) / 8);
        pdu.push_back(bytes);
        for (uint8_t b = 0; b < bytes; ++b) {
            uint8_t packed = 0;
            for (uint32_t bit = 0; bit < 8 && b * 8u + bit < count; ++bit) {
                packed |= static_cast<uint8_t>((values[b * 8u + bit] != 0 ? 1 : 0) << bit);
            }
            pdu.push_back(packed);
        }
    } else {
        pdu.push_back(0x10);
        pdu.push_back(static_cast<uint8_t>(first >> 8));
        pdu.push_back(static_cast<uint8_t>(first));
        pdu.push_back(static_cast<uint8_t>(count >> 8));
        pdu.push_back(static_cast<uint8_t>(count));
        pdu.push_back(static_cast<uint8_t>(2 * count));
        for (uint16_t value : values) {
            pdu.push_back(static_cast<uint8_t>(value >> 8));
            pdu.push_back(static_cast<uint8_t>(value));
        }
    }
    const bool sent = modbus_send_raw_request(context_, pdu.data(), static_cast<int>(pdu.size())) > 0;
    close();
    return sent;
}

}  // namespace kvgatesoak
