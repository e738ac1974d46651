/*
 * Ties the driver's device codes to the simulator's memory, so that a test can read or set a
 * device by code and element number. A caller takes a model from the constant table, and element
 * and set_element check the number against the device's range, turn it into the simulator's own
 * numbering, and peek or poke the field the model names. For relay devices an element is one bit,
 * and the range and the numbering both depend on that.
 */
#include "tests/e2e/device_model.h"

#include <algorithm>

namespace kv::test {
namespace {

using sim::Device;
using sim::Field;

// Several codes can share one simulator device: 5 and 16 both reach Z, but 5 sees only the low 16
// bits, as its last column says. Codes 9 and 12 both reach T, through different fields.
const std::vector<DeviceModel> models = {
    {0, "DM", Device::DM, Field::Value, Shape::Word16, false},
    {1, "CM", Device::CM, Field::Value, Shape::Word16, false},
    {2, "TM", Device::TM, Field::Value, Shape::Word16, false},
    {3, "EM", Device::EM, Field::Value, Shape::Word16, false},
    {4, "FM", Device::FM, Field::Value, Shape::Word16, false},
    {5, "Z", Device::Z, Field::Value, Shape::Word16, true},
    {6, "AT", Device::AT, Field::Value, Shape::Value32, false},
    {7, "CTH", Device::CTH, Field::Value, Shape::Value32, false},
    // The comparator's own value: what the read takes from a CTC item.
    {8, "PCTC", Device::CTC, Field::Set, Shape::Value32, false},
    {9, "PT", Device::T, Field::Set, Shape::Value32, false},
    {10, "PC", Device::C, Field::Set, Shape::Value32, false},
    {11, "CTC", Device::CTC, Field::Set, Shape::Value32, false},
    {12, "T", Device::T, Field::Value, Shape::Value32, false},
    {13, "C", Device::C, Field::Value, Shape::Value32, false},
    {14, "W", Device::W, Field::Value, Shape::Word16, false},
    {15, "VM", Device::VM, Field::Value, Shape::Word16, false},
    {16, "ZD", Device::Z, Field::Value, Shape::Register, false},
    {17, "ZF", Device::ZF, Field::Value, Shape::Word16, false},
    {18, "CR word", Device::CR, Field::Value, Shape::RelayWord, false},
    {19, "MR word", Device::MR, Field::Value, Shape::RelayWord, false},
    {20, "LR word", Device::LR, Field::Value, Shape::RelayWord, false},
    {21, "R word", Device::R, Field::Value, Shape::RelayWord, false},
    {128, "CR", Device::CR, Field::Value, Shape::Bits, false},
    {129, "MR", Device::MR, Field::Value, Shape::Bits, false},
    {130, "LR", Device::LR, Field::Value, Shape::Bits, false},
    {131, "R", Device::R, Field::Value, Shape::Bits, false},
    {132, "CTC contact", Device::CTC, Field::Contact, Shape::Contact, false},
    {133, "T contact", Device::T, Field::Contact, Shape::Contact, false},
    {134, "C contact", Device::C, Field::Contact, Shape::Contact, false},
    {135, "DM bit", Device::DM, Field::Value, Shape::WordBit, false},
    {136, "EM bit", Device::EM, Field::Value, Shape::WordBit, false},
    {137, "FM bit", Device::FM, Field::Value, Shape::WordBit, false},
    {138, "B", Device::B, Field::Value, Shape::Bits, false},
};

// The simulator's device kind decides, not the row's shape, so codes 18 and 128, a word and a bit
// view of CR, count their elements alike.
bool is_relay(const DeviceModel& model) {
    return sim::device_info(model.device).kind == sim::DeviceKind::Relay;
}

// The number the simulator's memory knows element n by.
uint32_t memory_number(const DeviceModel& model, uint32_t n) {
    // Relay numbers carry the channel in the hundreds and the bit, 0 to 15, below: element 37 is
    // channel 2 bit 5, number 205, and element 16 is number 100.
    return is_relay(model) ? n / 16 * 100 + n % 16 : n;
}

}  // namespace

const std::vector<DeviceModel>& device_models() {
    return models;
}

// The pointer leads into the constant table, so the caller does not own it; a code without a row
// gives null.
const DeviceModel* model_of(uint16_t code) {
    const auto found =
        std::find_if(models.begin(), models.end(), [code](const DeviceModel& m) { return m.code == code; });
    return found == models.end() ? nullptr : &*found;
}

uint32_t first_element(const DeviceModel& model) {
    const sim::DeviceInfo& info = sim::device_info(model.device);
    // The simulator gives a relay range in channels, hence the factor of 16.
    return is_relay(model) ? info.first * 16 : info.first;
}

uint32_t last_element(const DeviceModel& model) {
    const sim::DeviceInfo& info = sim::device_info(model.device);
    // The last channel counts with all its bits: a last channel of 2 ends at element 47, which is
    // number 215.
    return is_relay(model) ? info.last * 16 + 15 : info.last;
}

// An element outside the range returns false and leaves the value as it was.
bool element(const sim::Memory& memory, const DeviceModel& model, uint32_t n, uint32_t* value) {
    if (n < first_element(model) || n > last_element(model)) {
        return false;
    }
    if (!memory.peek(model.device, memory_number(model, n), model.field, value)) {
        return false;
    }
    if (model.low_half) {
        *value &= 0xFFFFu;
    }
    return true;
}

bool set_element(sim::Memory& memory, const DeviceModel& model, uint32_t n, uint32_t value) {
    if (n < first_element(model) || n > last_element(model)) {
        return false;
    }
    const uint32_t number = memory_number(model, n);
    // The half that the model does not show must survive the write, so the whole value is read
    // first. Setting 0xABCD over 0x00051234 stores 0x0005ABCD.
    if (model.low_half) {
        uint32_t whole = 0;
        if (!memory.peek(model.device, number, model.field, &whole)) {
            return false;
        }
        // Bits of the new value above the low 16 are dropped, so they cannot leak into the kept
        // half.
        value = (whole & 0xFFFF0000u) | (value & 0xFFFFu);
    }
    return memory.poke(model.device, number, model.field, value);
}

}  // namespace kv::test
