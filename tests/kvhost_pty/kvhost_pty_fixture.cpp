/*
 * Runs kvhost against the test's own simulator and turns what comes back into checkable values.
 * Set-up trouble, a hang or bad JSON is recorded as a test failure here, yet the helpers still
 * return, so a caller must assert on the result to stop. A test calls start_sim before on_port,
 * which needs the simulator's port.
 */
#include "kvhost_pty_fixture.h"

#include <algorithm>

namespace kvpty {

bool KvhostOnPty::start_sim(const std::string& memory, const std::vector<std::string>& options,
                            const std::string& link) {
    if (!scratch_.ok()) {
        ADD_FAILURE() << "no scratch folder";
        return false;
    }
    if (!sim_.start(memory, options, link)) {
        ADD_FAILURE() << sim_.error();
        return false;
    }
    return true;
}

RunResult KvhostOnPty::kvhost(const std::vector<std::string>& args) {
    RunResult result = run(KVHOST_PROGRAM, args, KvhostLimit, scratch_.path());
    EXPECT_FALSE(result.timed_out) << "kvhost hung and was killed: " << describe(result);
    return result;
}

RunResult KvhostOnPty::kvhost_with_input(const std::vector<std::string>& args, const std::string& input) {
    RunResult result = run(KVHOST_PROGRAM, args, KvhostLimit, scratch_.path(), &input);
    EXPECT_FALSE(result.timed_out) << "kvhost hung and was killed: " << describe(result);
    return result;
}

RunResult KvhostOnPty::on_port(std::vector<std::string> args) {
    // args is a copy, so a caller can reuse its own list for a second run.
    args.insert(args.end(), {"--port", port()});
    return kvhost(args);
}

std::string KvhostOnPty::stop_sim_and_save() {
    // The stop comes first because kv-sim saves its memory as it ends.
    EXPECT_EQ(sim_.stop(), 0) << "kv-sim did not end cleanly on SIGTERM";
    std::string saved = sim_.saved_memory();
    EXPECT_EQ(saved.rfind("# controller memory", 0), 0u) << "kv-sim saved no memory: " << saved;
    return saved;
}

std::string describe(const RunResult& run) {
    return "exit " + std::to_string(run.exit_code) + " after " + std::to_string(run.elapsed.count()) +
           " ms\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

nlohmann::json json_output(const RunResult& run) {
    try {
        return nlohmann::json::parse(run.out);
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << "not one JSON document (" << error.what() << "): " << describe(run);
        // Null is no object, so a caller's is_object() check fails too.
        return nullptr;
    }
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moving on by one character counts overlaps: "aa" stands twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Without a final line end, find gives npos and min cuts it to the text's size. "a\n\nb"
        // gives "a", "" and "b"; "a\n" gives just "a".
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kvpty
