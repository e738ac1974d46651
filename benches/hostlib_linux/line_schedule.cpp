/*
 * Works out how long a list of texts takes by running them through a simulator on a made-up clock,
 * without waiting. Each text is sent at the moment the last reply was fully handed over, and the
 * clock jumps from one due time to the next.
 */
#include "benches/hostlib_linux/line_schedule.h"

#include <algorithm>
#include <iterator>

#include "sim/line_rates.h"
#include "sim/simulator.h"

namespace kv::bench {
namespace {

// Sends `text` at `baud` at *now and takes the reply as it is handed over;
// *now ends at the hand-over of its last byte.
void exchange(sim::Simulator& simulator, const std::string& text, uint32_t baud, uint64_t* now) {
    simulator.on_host_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), baud, *now);
    uint8_t reply[2048];
    // Never means nothing more is due, which ends the reply. The larger of the two times is taken
    // so that the clock cannot run backwards.
    while (simulator.next_due_us() != sim::Simulator::Never) {
        *now = std::max(*now, simulator.next_due_us());
        simulator.take_bytes(baud, *now, reply, sizeof reply);
    }
}

}  // namespace

uint64_t line_schedule_us(const std::vector<std::string>& texts, uint32_t baud, const sim::Delivery& delivery,
                          uint32_t turnaround_us) {
    sim::Settings settings;
    settings.turnaround_us = turnaround_us;
    settings.delivery = delivery;
    sim::Simulator simulator(settings);
    uint64_t now = 0;
    const auto digit = std::find(std::begin(sim::speed_digit_rates), std::end(sim::speed_digit_rates), baud);
    // The rate's index in the table is the digit SP sends. CQ already goes out at the new rate.
    if (baud != sim::DefaultRate && digit != std::end(sim::speed_digit_rates)) {
        exchange(simulator, "CR\r\n", sim::DefaultRate, &now);
        exchange(simulator, "SP " + std::to_string(digit - std::begin(sim::speed_digit_rates)) + "\r\n",
                 sim::DefaultRate, &now);
        exchange(simulator, "CQ\r\n", baud, &now);
    }
    // The speed change above is left out of the result.
    const uint64_t start = now;
    for (const std::string& text : texts) exchange(simulator, text, baud, &now);
    return now - start;
}

}  // namespace kv::bench
