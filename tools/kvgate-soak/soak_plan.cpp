/*
 * Lays out the tags of the soak's gateway and turns that one plan into two texts, the gateway's
 * configuration and the simulator's first memory. make_plan() numbers the elements in the order
 * the tags are added, then joins the registers into runs, then draws the read-only values. The
 * lookups search the tag list and turn a register or an element number into the other forms. Both
 * texts come from the same plan, so an element means the same place to the gateway, the simulator
 * and the checks.
 */
#include "soak_plan.h"

#include <random>
#include <stdexcept>

#include "sim/memory.h"
#include "sim/memory_file.h"

namespace kvgatesoak {

namespace {

// The layout: Modbus-written words and relays, MQTT-set words and relays,
// and read-only words whose values only the first memory gives.
constexpr uint32_t modbus_word_tags = 16, modbus_word_count = 8;  // DM0 to DM127, registers 0 to 127
constexpr uint32_t mqtt_word_tags = 12;                           // from DM1000, registers from 200
constexpr uint32_t mqtt_word_first = 1000, mqtt_word_register = 200;
constexpr uint32_t fixed_word_tags = 8, fixed_word_count = 8;  // EM0 to EM63, registers from 300
constexpr uint32_t fixed_word_register = 300;
constexpr uint32_t modbus_relay_tags = 4;  // MR channels 0 to 3, 16 relays each: coils 0 to 63
constexpr uint32_t mqtt_relay_tags = 4;    // MR1000 to MR1003, one relay each: coils from 100
constexpr uint32_t mqtt_relay_channel = 10, mqtt_relay_coil = 100;

std::string number_text(const char* device, uint32_t number) {
    return device + std::to_string(number);
}

// A relay is its channel followed by two bit digits: MR000, MR1203.
std::string relay_text(const char* device, uint32_t number) {
    // Padded to three digits at least, so number 0 gives MR000, while 100 and 1000 stay as they
    // are.
    std::string digits = std::to_string(number);
    return device + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

}  // namespace

int64_t SoakPlan::element_at(Space space, uint32_t address) const {
    for (const SoakTag& tag : tags) {
        // The lower bound is tested first, so the unsigned subtraction below cannot wrap. Holding
        // registers and coils both start at 0, which is why the space has to match too.
        if (tag.space == space && address >= tag.first_register && address < tag.first_register + tag.count) {
            return static_cast<int64_t>(tag.first_element + (address - tag.first_register));
        }
    }
    return -1;
}

const SoakTag& SoakPlan::tag_of(size_t element) const {
    for (const SoakTag& tag : tags) {
        if (element >= tag.first_element && element < tag.first_element + tag.count) return tag;
    }
    // Element numbers run without gaps from 0, so only one at or past the plan's element count
    // ends here. element_number() relies on this and has no check of its own.
    throw std::out_of_range("no tag holds element " + std::to_string(element));
}

void SoakPlan::element_number(size_t element, kv::sim::Device* device, uint32_t* number) const {
    const SoakTag& tag = tag_of(element);
    const uint32_t k = static_cast<uint32_t>(element - tag.first_element);
    *device = tag.device;
    // The last two digits are the bit, the rest the channel. For a tag that starts at 114, k = 3
    // gives bit 17, which is bit 1 of the next channel: 201.
    if (tag.space == Space::Coil) {
        // Relays count through a channel's 16 bits, then the next channel.
        const uint32_t bit = tag.first_number % 100 + k;
        *number = (tag.first_number / 100 + bit / 16) * 100 + bit % 16;
    } else {
        *number = tag.first_number + k;
    }
}

std::vector<size_t> SoakPlan::owned_by(Owner owner, uint32_t writer) const {
    std::vector<size_t> owned;
    for (size_t i = 0; i < tags.size(); ++i) {
        // The writer's number counts only for Modbus writers; for the other owners the argument is
        // ignored. The result holds indexes into tags, not element numbers.
        if (tags[i].owner == owner && (owner != Owner::ModbusWriter || tags[i].writer == writer)) {
            owned.push_back(i);
        }
    }
    return owned;
}

SoakPlan make_plan(uint32_t writers, uint32_t poll_ms, uint64_t seed) {
    SoakPlan plan;
    // The tags are dealt out with i % writers below, which needs at least one writer.
    if (writers == 0) writers = 1;
    auto add = [&plan](SoakTag tag) {
        // Overrides the 0 that each caller passes last. The element count, relay and initial grow
        // together here, so both vectors stay indexed by element number.
        tag.first_element = plan.elements;
        plan.elements += tag.count;
        for (uint32_t k = 0; k < tag.count; ++k) {
            plan.relay.push_back(tag.space == Space::Coil);
            plan.initial.push_back(0);
        }
        plan.tags.push_back(std::move(tag));
    };
    using kv::sim::Device;
    for (uint32_t i = 0; i < modbus_word_tags; ++i) {
        const uint32_t first = i * modbus_word_count;
        // Dealt out in turn: with 3 writers, writer 0 gets w0, w3, w6 and so on, and no tag has
        // two writers.
        add(SoakTag{"w" + std::to_string(i), number_text("DM", first), Device::DM, first, modbus_word_count,
                    Space::Holding, first, poll_ms, true, Owner::ModbusWriter, i % writers, 0});
    }
    uint32_t number = mqtt_word_first, reg = mqtt_word_register;
    for (uint32_t i = 0; i < mqtt_word_tags; ++i) {
        // Sizes go 1, 2, 3 and round again, so the 12 tags take 24 words: DM1000 to DM1023 at
        // registers 200 to 223.
        const uint32_t count = 1 + i % 3;
        add(SoakTag{"m" + std::to_string(i), number_text("DM", number), Device::DM, number, count,
                    Space::Holding, reg, poll_ms, true, Owner::Mqtt, 0, 0});
        number += count;
        reg += count;
    }
    for (uint32_t i = 0; i < fixed_word_tags; ++i) {
        const uint32_t first = i * fixed_word_count;
        add(SoakTag{"r" + std::to_string(i), number_text("EM", first), Device::EM, first, fixed_word_count,
                    Space::Holding, fixed_word_register + first, 2 * poll_ms, false, Owner::None, 0, 0});
    }
    for (uint32_t i = 0; i < modbus_relay_tags; ++i) {
        // Numbers step by 100 a channel but coils by 16, so b2 is MR200 to MR215 at coils 32 to
        // 47.
        add(SoakTag{"b" + std::to_string(i), relay_text("MR", i * 100), Device::MR, i * 100, 16, Space::Coil,
                    i * 16, poll_ms, true, Owner::ModbusWriter, i % writers, 0});
    }
    for (uint32_t i = 0; i < mqtt_relay_tags; ++i) {
        const uint32_t relay = mqtt_relay_channel * 100 + i;
        add(SoakTag{"mb" + std::to_string(i), relay_text("MR", relay), Device::MR, relay, 1, Space::Coil,
                    mqtt_relay_coil + i, poll_ms, true, Owner::Mqtt, 0, 0});
    }
    // Registers and coils in runs without gaps, for the readers.
    for (const SoakTag& tag : plan.tags) {
        // Only the last run is looked at, so tags of one space must be added in rising register
        // order for neighbours to join. The layout above gives five runs: registers 0 to 127, 200
        // to 223 and 300 to 363, coils 0 to 63 and 100 to 103.
        if (!plan.runs.empty() && plan.runs.back().space == tag.space &&
            plan.runs.back().first + plan.runs.back().count == tag.first_register) {
            plan.runs.back().count += tag.count;
        } else {
            plan.runs.push_back(RegisterRun{tag.space, tag.first_register, tag.count});
        }
    }
    // The read-only words hold values drawn from the seed, never 0, so that
    // a value served from the wrong element shows.
    std::mt19937_64 random(seed ^ 0x5eedf00dULL);
    for (const SoakTag& tag : plan.tags) {
        // Tags that a client writes start at the 0 that add() gave them.
        if (tag.owner != Owner::None) continue;
        for (uint32_t k = 0; k < tag.count; ++k) {
            // The remainder is 0 to 65534, so the value is 1 to 65535 and fits a 16-bit word.
            plan.initial[tag.first_element + k] = 1 + static_cast<uint32_t>(random() % 65535);
        }
    }
    return plan;
}

std::string gateway_config(const SoakPlan& plan, const GatewaySettings& s) {
    std::string text;
    text += "log_level = \"warning\"\n\n[line]\n";
    text += "port = \"" + s.port + "\"\n";
    text += "baud = " + std::to_string(s.baud) + "\n";
    text += "timeout_ms = " + std::to_string(s.timeout_ms) + "\n";
    text += "retries = " + std::to_string(s.retries) + "\n";
    text += "span = 64\n\n[modbus]\nenabled = true\n";
    text += "listen = \"127.0.0.1:" + std::to_string(s.modbus_port) + "\"\n";
    text += "max_clients = " + std::to_string(s.max_clients) + "\n";
    // Equal to the total, so the limit per address never bites before the limit on all clients.
    text += "max_clients_per_address = " + std::to_string(s.max_clients) + "\n";
    text += "idle_timeout_s = " + std::to_string(s.idle_timeout_s) + "\n";
    text += "figures_base = 0\n\n[mqtt]\n";
    text += "broker = \"127.0.0.1:" + std::to_string(s.broker_port) + "\"\n";
    text += "prefix = \"" + s.prefix + "\"\n";
    text += "client_id = \"" + s.client_id + "\"\n";
    text += "payload = \"plain\"\nrepublish_s = 20\nkeepalive_s = 5\nqos = 1\n";
    text += "reconnect_min_s = 1\nreconnect_max_s = 2\n";
    for (const SoakTag& tag : plan.tags) {
        text += "\n[[tag]]\n";
        text += "name = \"" + tag.name + "\"\n";
        text += "address = \"" + tag.address + "\"\n";
        text += "count = " + std::to_string(tag.count) + "\n";
        if (tag.space == Space::Coil) text += "format = \"bit\"\n";
        text += "poll_ms = " + std::to_string(tag.poll_ms) + "\n";
        // For a relay tag this is the coil number.
        text += "register = " + std::to_string(tag.first_register) + "\n";
        text += std::string("writable = ") + (tag.writable ? "true" : "false") + "\n";
    }
    return text;
}

std::string initial_memory(const SoakPlan& plan) {
    kv::sim::Memory memory;
    for (size_t element = 0; element < plan.elements; ++element) {
        kv::sim::Device device;
        uint32_t number = 0;
        plan.element_number(element, &device, &number);
        // Placed by the same numbering that names elements in the examples, so both speak of the
        // same device and number.
        memory.set(device, number, plan.initial[element]);
    }
    return kv::sim::save_memory_text(memory);
}

}  // namespace kvgatesoak
