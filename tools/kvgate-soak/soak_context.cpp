/*
 * Gives the client threads a common millisecond clock, the check of served values and a pause that
 * a stop cuts short. Of the shared figures, a value that passes the check raises one atomic count.
 * One that fails is also counted by class and then, under the figures' mutex, joins the distinct
 * pairs and perhaps the examples.
 */
#include "soak_context.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvgatesoak {

namespace {

constexpr size_t examples_kept = 10;

}  // namespace

uint64_t steady_now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void SoakContext::check_served(const std::vector<size_t>& elements, const std::vector<uint32_t>& values,
                               const char* where) {
    for (size_t i = 0; i < elements.size() && i < values.size(); ++i) {
        served_figures.checked.fetch_add(1);
        std::vector<uint32_t> others;
        // Left out by position, not by value, so an equal neighbour stays in: for {5, 5, 7} and i
        // = 0 the others are {5, 7}.
        for (size_t j = 0; j < values.size(); ++j) {
            if (j != i) others.push_back(values[j]);
        }
        const ServedValues::Verdict verdict = served.check(elements[i], values[i], others);
        if (verdict.held) continue;
        served_figures.not_held[static_cast<size_t>(verdict.kind)].fetch_add(1);
        std::lock_guard<std::mutex> lock(served_figures.mutex);
        // A set: the same wrong value served again raises not_held but not this.
        served_figures.distinct[static_cast<size_t>(verdict.kind)].emplace(elements[i], values[i]);
        if (served_figures.examples.size() < examples_kept) {
            kv::sim::Device device;
            uint32_t number = 0;
            plan.element_number(elements[i], &device, &number);
            served_figures.examples.push_back(std::string(where) + ": " + plan.tag_of(elements[i]).name +
                                              " element " + std::to_string(number) + " served " +
                                              std::to_string(values[i]) + " (" +
                                              kvsoak::corruption_name(verdict.kind) + ")");
        }
    }
}

bool pause_unless_stopped(const std::atomic<bool>& stop, uint64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        // A set stop mark is seen after one step of about 50 ms at most; a pause of 120 ms sleeps
        // roughly 50, 50 and 20.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
    return false;
}

}  // namespace kvgatesoak
