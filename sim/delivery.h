// How the host's end of the line hands received bytes over to the host.
// The bytes travel at the line's rate whatever the mode; only when the
// host gets them changes:
//   byte         each byte as soon as it has arrived (a receiver without a
//                FIFO, or a pseudo-terminal written a byte at a time);
//   fifo:N       a UART's receive FIFO: N bytes at once when the Nth has
//                arrived (the trigger level), or what is there once the
//                line has been idle for 4 character times after the last;
//   usb:SIZE:MS  a USB adapter's packets: up to SIZE bytes, sent when full
//                or MS ms after the packet's first byte arrived (its
//                latency timer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::sim {

enum class DeliveryKind : uint8_t { Byte, Fifo, Usb };

struct Delivery {
    DeliveryKind kind = DeliveryKind::Byte;
    uint32_t size = 1;        // fifo: the trigger level; usb: the packet's data bytes
    uint32_t latency_ms = 0;  // usb: the latency timer
};

// A 16550's highest trigger level; a full-speed FTDI packet (64 bytes, 2
// of them status) and its latency timer's default.
constexpr uint32_t DefaultFifoTrigger = 14;
constexpr uint32_t DefaultUsbPacket = 62;
constexpr uint32_t DefaultUsbLatencyMs = 16;
// The idle time after which a UART hands over a FIFO below its trigger
// level, in character times.
constexpr uint32_t FifoIdleCharacters = 4;
// The largest sizes taken: beyond any UART FIFO or USB packet; and the
// range of an FTDI latency timer.
constexpr uint32_t MaxDeliverySize = 4096;
constexpr uint32_t MaxUsbLatencyMs = 255;

// "byte", "fifo", "fifo:N", "usb", "usb:SIZE", "usb:SIZE:MS" (decimal
// digits only; an omitted part takes its default, an empty one is an
// error). False and *error (a phrase for a usage message) otherwise.
bool parse_delivery(std::string_view text, Delivery* delivery, std::string* error);

// The text parse_delivery takes for `delivery`, every part written out:
// "byte", "fifo:14", "usb:62:16".
std::string delivery_text(const Delivery& delivery);

}  // namespace kv::sim
