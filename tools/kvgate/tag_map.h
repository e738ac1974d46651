// Where each tag lives in the Modbus address spaces and in the
// controller's memory: holding registers for word tags, coils for bit
// tags, and the device elements a read of the tag covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/device_table.h"
#include "config.h"

namespace kvgate {

enum class Space : uint8_t { Holding, Coil };

constexpr uint32_t register_space = 65536;

struct TagLayout {
    Space space = Space::Holding;
    bool on_modbus = true;             // the tag has a register; else it is on MQTT only
    uint32_t first_register = 0;       // holding register or coil, when on Modbus
    uint32_t registers = 0;            // registers, or coils, the tag's values take
    uint32_t values = 0;               // the tag's count
    unsigned registers_per_value = 1;  // 1 or 2; 1 coil per bit
    unsigned width = 16;               // bits per value: 1, 16 or 32
    uint16_t device_code = 0;
    uint32_t first_element = 0;       // linear element number on the device
    uint32_t elements = 0;            // device elements a read of the tag covers
    bool double_word_device = false;  // one 32-bit element per value (T, C, ZD ...)
};

// The linear number of an element: channel * 16 + bit for relays and word
// bits, the contact number for contacts, the address for words.
uint32_t linear_element(const kvclient::Address& address, kvclient::DeviceKind kind);
// The address of element `element` of a device the driver knows.
kvclient::Address address_of_element(uint16_t device_code, uint32_t element);

struct TagMapError {
    size_t tag = 0;
    std::string key;  // "register", "format", ...
    std::string message;
};

class TagMap {
  public:
    // Lays the tags out; false, with `error`, for a layout that cannot be.
    bool build(const std::vector<TagConfig>& tags, TagMapError& error);

    size_t size() const { return layouts_.size(); }
    const TagLayout& layout(size_t tag) const { return layouts_[tag]; }

    // The tag at a register or coil, or -1.
    int32_t tag_at(Space space, uint32_t address) const;

  private:
    std::vector<TagLayout> layouts_;
    std::vector<int32_t> holding_;
    std::vector<int32_t> coils_;
};

}  // namespace kvgate
