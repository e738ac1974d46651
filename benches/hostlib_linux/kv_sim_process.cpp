/*
 * Starts the simulator, then opens its terminal through the host library. A failure at either step
 * leaves handle_ at 0 and the reason in error_.
 */
#include "benches/hostlib_linux/kv_sim_process.h"

#include "vexon/pelkor_host.h"

namespace kv::bench {

KvSimProcess::KvSimProcess(const char* program, uint32_t baud, const char* delivery, bool open_port) {
    kvclient::SimStart how;
    how.program = program;
    how.options = {"--deliver", delivery};
    if (!sim_.start(how)) {
        error_ = sim_.error();
        return;
    }
    if (!open_port) {
        return;
    }
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    settings.baud_rate = baud;
    if (pelkor_open_port(sim_.port().c_str(), &settings, &handle_) != PELKOR_OK) {
        error_ = pelkor_last_error();
        handle_ = 0;
    }
}

KvSimProcess::~KvSimProcess() {
    // Members are destroyed after this body, so the port closes before sim_ goes.
    if (handle_ != 0) {
        pelkor_close_port(handle_);
    }
}

}  // namespace kv::bench
