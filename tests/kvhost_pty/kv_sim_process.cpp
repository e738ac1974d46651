/*
 * Gives a kv-sim run its files, all in the one scratch folder, and turns a failed start into a
 * text for error().
 */
#include "kv_sim_process.h"

#include "scratch_dir.h"

namespace kvpty {

bool KvSimProcess::start(const std::string& memory, const std::vector<std::string>& options,
                         const std::string& link) {
    kvclient::SimStart how;
    how.program = KV_SIM_PROGRAM;
    how.log_file = scratch_ + "/frames.log";
    how.save_file = scratch_ + "/saved.txt";
    how.errors_file = scratch_ + "/kv-sim.err";
    how.link = link;
    how.options = options;
    // With empty memory no file is written and how.memory_file stays as SimStart sets it.
    if (!memory.empty()) {
        how.memory_file = scratch_ + "/memory.txt";
        if (!write_file(how.memory_file, memory)) {
            error_ = "cannot write " + how.memory_file;
            return false;
        }
    }
    if (!sim_.start(how)) {
        error_ = sim_.error() + "; its log: " + sim_.frame_log();
        return false;
    }
    // Drops the text of an earlier failed start.
    error_.clear();
    return true;
}

}  // namespace kvpty
