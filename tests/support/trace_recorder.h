// The driver's packet trace as a test sees it: every trace call handed to
// a function of the test, which keeps what it needs of the record.
#pragma once

#include <functional>
#include <string>

#include "vexon/kv1000.h"

namespace kv::test {

// Sets the driver's trace callback; from now on every trace call hands its
// record to `record`. The record's texts live only during the call.
void record_traces(std::function<void(const PacketTrace&)> record);
// Clears the callback and forgets the function.
void stop_recording_traces();

// The record's reply_length bytes of reply_text (no more than the receive
// buffer holds), and its sent_length bytes of sent_text.
std::string reply_text(const PacketTrace& trace);
std::string sent_text(const PacketTrace& trace);

}  // namespace kv::test
