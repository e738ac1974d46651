/*
 * Renders simulator events as text lines and appends them to a stream that the caller opens and
 * closes. record() needs a non-null stream, while format() is static and needs none.
 */
#include "frame_log.h"

namespace kv::kvsim {

std::string FrameLog::format(const sim::Event& e) {
    char head[64];
    // The fraction is padded to six digits: 1000005 us prints as 1.000005, where an unpadded
    // remainder would read 1.5.
    std::snprintf(head, sizeof head, "%llu.%06llu ", static_cast<unsigned long long>(e.time_us / 1'000'000),
                  static_cast<unsigned long long>(e.time_us % 1'000'000));
    std::string line = head;
    std::string rate = std::to_string(e.baud);
    switch (e.kind) {
        case sim::EventKind::Received:
            line += "host>sim " + rate + " \"" + sim::escape_text(e.text) + "\"";
            break;
        case sim::EventKind::Sent:
            line += "sim>host " + rate + " \"" + sim::escape_text(e.text) + "\"";
            if (e.fault.kind != sim::FaultKind::None)
                line += std::string(" fault=") + sim::fault_name(e.fault.kind) + " intended=\"" +
                        sim::escape_text(e.intended) + "\"";
            break;
        case sim::EventKind::Lost:
            line += "lost " + rate + " \"" + sim::escape_text(e.text) + "\"";
            break;
        case sim::EventKind::Break:
            line += "break rate=" + rate;
            break;
        case sim::EventKind::RateChanged:
            line += "rate " + rate;
            break;
    }
    return line;
}

void FrameLog::record(const sim::Event& event) {
    std::string line = format(event) + "\n";
    std::fputs(line.c_str(), out_);
    // Flushed after each event, so that a reader following the log sees it at once and an abrupt
    // end loses no recorded line.
    std::fflush(out_);
}

}  // namespace kv::kvsim
