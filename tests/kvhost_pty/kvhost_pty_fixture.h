// A test's own kv-sim on a pseudo-terminal and the real kvhost talking to
// it through the real driver module and libPelkor.so.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "kv_sim_process.h"
#include "scratch_dir.h"
#include "trace_steps.h"

namespace kvpty {

// No kvhost run here needs more than about 2 s; one still running after
// this has hung.
constexpr Milliseconds KvhostLimit{15000};

class KvhostOnPty : public ::testing::Test {
  protected:
    KvhostOnPty() : sim_(scratch_.path()) {}

    // Starts kv-sim with `memory` loaded, `options` and, if not empty, a
    // `link` to its terminal; false (with the reason as a test failure) if
    // it does not come up.
    bool start_sim(const std::string& memory = "", const std::vector<std::string>& options = {},
                   const std::string& link = "");

    // kvhost with exactly `args`.
    RunResult kvhost(const std::vector<std::string>& args);
    // kvhost `args` --port <the simulator's terminal>.
    RunResult on_port(std::vector<std::string> args);
    // kvhost `args` with `input` as its standard input.
    RunResult kvhost_with_input(const std::vector<std::string>& args, const std::string& input);

    // Stops kv-sim (a clean end is expected) and gives the memory it saved.
    std::string stop_sim_and_save();

    const std::string& port() const { return sim_.port(); }

    ScratchDir scratch_;
    KvSimProcess sim_;
};

// The run's exit code, time, stdout and stderr, for failure messages.
std::string describe(const RunResult& run);

// The run's stdout as one JSON document; a test failure (and null) if it
// is not one.
nlohmann::json json_output(const RunResult& run);

// How often `part` stands in `text`, overlapping ones included.
size_t count_of(const std::string& text, const std::string& part);

// The lines of `text`, without their line ends.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace kvpty
