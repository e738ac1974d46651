// Runs requests of the benchmark mix through the driver on the virtual host
// with the canned controller, a fixed number of times, so that an
// instruction count is the same on every run and every machine load:
//
//   kv_request_mix [--list] [<request name>|all] [<repetitions>]
//
// Each request runs once first (link set-up), then `repetitions` times
// (default 1000) inside run_one_request, the function the callgrind script
// collects in. Prints the requests run and exits 1 if any failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benches/common/canned_controller.h"
#include "benches/common/request_mix.h"
#include "benches/common/virtual_rig.h"

namespace kv::bench {

// Not inlined, so that callgrind can collect exactly the requests.
__attribute__((noinline)) int32_t run_one_request(PreparedRequest& request) {
    return request.run(BenchPort);
}

namespace {

bool run_entry(const MixRequest& entry, unsigned repetitions) {
    CannedController controller;
    controller.set_read_reply(canned_read_reply(entry));
    start_virtual_line(controller, 115200);
    PreparedRequest request(entry);
    if (!bring_link_up(request)) {
        std::fprintf(stderr, "%s: the first request failed\n", entry.name);
        return false;
    }
    unsigned failed = 0;
    for (unsigned repetition = 0; repetition < repetitions; ++repetition) {
        if (run_one_request(request) != 1) {
            ++failed;
        }
        kv::test::virtual_host().clear_log();
    }
    std::printf("%s %u\n", entry.name, repetitions);
    if (failed != 0 || controller.unanswered() != 0) {
        std::fprintf(stderr, "%s: %u requests failed, %llu texts unanswered\n", entry.name, failed,
                     static_cast<unsigned long long>(controller.unanswered()));
        return false;
    }
    return true;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
    using namespace kv::bench;
    const std::string which = argc > 1 ? argv[1] : "all";
    if (which == "--list") {
        for (size_t index = 0; index < request_mix_size; ++index) {
            std::printf("%s\n", request_mix[index].name);
        }
        return 0;
    }
    const unsigned long repetitions = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    if (repetitions == 0 || repetitions > 100'000'000) {
        std::fprintf(stderr, "repetitions: 1 to 100000000\n");
        return 2;
    }
    std::vector<const MixRequest*> entries;
    if (which == "all") {
        for (size_t index = 0; index < request_mix_size; ++index) {
            entries.push_back(&request_mix[index]);
        }
    } else if (const MixRequest* entry = find_request(which)) {
        entries.push_back(entry);
    } else {
        std::fprintf(stderr, "no request named %s (--list shows them)\n", which.c_str());
        return 2;
    }
    bool all_done = true;
    for (const MixRequest* entry : entries) {
        all_done = run_entry(*entry, static_cast<unsigned>(repetitions)) && all_done;
    }
    return all_done ? 0 : 1;
}
