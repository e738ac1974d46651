/*
 * Keeps a copy of a log of host calls and makes them again with the logged bytes, sizes and
 * timeouts, leaving out the driver's work between them. The object has to be built right after the
 * logged request, because the constructor takes the number of clock reads as the counter now less
 * the value noted beforehand.
 */
#include "benches/common/host_replay.h"

#include "vexon/kv1000.h"

namespace kv::bench {

using kv::test::Call;
using kv::test::LogEntry;
using kv::test::virtual_host;

HostReplay::HostReplay(const std::vector<LogEntry>& log, uint32_t clock_reads_before)
    : calls_(log), clock_reads_(virtual_host().clock_reads() - clock_reads_before) {}

void HostReplay::run(uint32_t port) const {
    CommConfig config{};
    for (const LogEntry& call : calls_) {
        switch (call.call) {
            case Call::GetConfig:
                COMM_GetConfig(port, &config);
                break;
            case Call::SetConfig:
                // The config outlives the loop pass, so the other fields are still those of an
                // earlier GetConfig; the log supplies just the rate.
                config.baud_rate = call.rate;
                COMM_SetConfig(port, &config);
                break;
            case Call::Break:
                COMM_sendBREAK(port);
                break;
            case Call::Write: {
                uint32_t written = 0;
                // The argument of a write entry is its timeout; in the read entries below it is
                // the size asked for.
                COMM_WriteData(port, call.bytes.data(), static_cast<uint32_t>(call.bytes.size()), &written,
                               call.argument);
                break;
            }
            case Call::Read:
            case Call::Idle:
                // One entry stands for a run of polls: a count of 48 becomes 48 separate calls.
                for (uint32_t poll = 0; poll < call.count; ++poll) {
                    uint8_t byte = 0;
                    uint32_t received = 0;
                    COMM_ReadData(port, &byte, call.argument, &received);
                }
                break;
            case Call::Flush:
                COMM_Flush(port, static_cast<int32_t>(call.count));
                break;
            case Call::Sleep:
                sc_sleep(call.count);
                break;
            default:
                break;
        }
    }
    // The driver reads the clock on every pass of its receive loop; so does
    // the replay, all at once.
    for (uint32_t read = 0; read < clock_reads_; ++read) {
        sc_getTimeStamp();
    }
}

}  // namespace kv::bench
