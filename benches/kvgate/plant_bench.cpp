// A plant's machine: eight kvgates on eight kv-sim lines at 115200 baud,
// each asked for more than its line carries, so that each poll cycle is
// the line's own time plus what the gateway adds. Measured side by side in
// one run:
//   - each gateway's poll cycle against its line's time (the wall time of
//     the window over the time its line spent in requests), and the CPU
//     that each kvgate and each kv-sim took, as a share of one core;
//   - on line 1, windows without and with 50 page clients polling
//     /api/tags at 10 Hz: the poll cycle's ratio between them, and the p99
//     of a Modbus client's reads in each.
//   build/dev/bin/kv_bench_plant [--seconds S] [--lines N] [--deliver MODE]
// MODE is kv-sim's --deliver: byte (the default), fifo:N or usb:SIZE:MS.
// Everything runs on loopback and stops by itself.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/sim_process.h"

// Starts a simulator and a gateway process for each line, waits until no gateway reports a stale
// tag, and then measures them from outside. A window is the difference between two samples: the
// line's counters come from the gateway's /metrics, the CPU times from /proc. All lines are first
// measured at once, a thread for each; then the first line gets three windows in turn, without,
// with and again without page clients. Whatever was started is stopped at the end, also after a
// failed start, each gateway before its simulator.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t free_port() {
    // Bound to port 0, the socket is given a free port by the system. It never listens and is
    // closed before the return, which leaves the number for the gateway to bind.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// CPU seconds (user + system) of a process so far.
double cpu_seconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. Two characters on begins field 3.
    const size_t close = text.rfind(')');
    // The text is empty when the process is gone, and the result is then 0.
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 at 100 ticks a second
    // make 3.0 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One value of the gateway's /metrics.
double metric(uint16_t http, const std::string& name) {
    httplib::Client client("127.0.0.1", http);
    client.set_read_timeout(5, 0);
    const httplib::Result result = client.Get("/metrics");
    // NaN stands for no value. It passes through the subtractions in measure, and it equals
    // nothing, so the start-up wait in main takes it as not ready.
    if (!result || result->status != 200) return std::nan("");
    std::istringstream lines(result->body);
    for (std::string line; std::getline(lines, line);) {
        // The space after the name is compared as well, so a longer name with the same beginning
        // does not match. Labels are part of `name` and must be given just as the gateway prints
        // them.
        if (line.compare(0, name.size() + 1, name + " ") == 0) return std::stod(line.substr(name.size() + 1));
    }
    return std::nan("");
}

struct Gateway {
    kvclient::SimProcess sim;
    // Stays -1 when the program did not start. The clean-up must not pass that to kill, where -1
    // means every process it may signal.
    pid_t pid = -1;
    uint16_t modbus = 0;
    uint16_t http = 0;
    std::string folder;
    // The gateway's standard error, printed by main if the line does not come up.
    std::string log;
};

// The simulator must be running and both ports chosen before this is called, as all three go into
// the text.
std::string config(const Gateway& gateway) {
    std::string text = "[line]\nport = \"" + gateway.sim.port() +
                       "\"\nbaud = 115200\ntimeout_ms = 500\nretries = 1\n\n[modbus]\nlisten = \"127.0.0.1:" +
                       std::to_string(gateway.modbus) +
                       "\"\n\n[http]\nlisten = \"127.0.0.1:" + std::to_string(gateway.http) + "\"\n";
    // Eight tags, each due every 60 ms: more than 115200 baud carries (a
    // round takes longer), yet read within three intervals, so fresh.
    const char* const tags[][3] = {{"level", "DM100", "10"},    {"flow", "DM200", "4"},
                                   {"temps", "DM300", "16"},    {"counts", "DM400", "8"},
                                   {"timers", "T0", "8"},       {"relays", "MR1000", "16"},
                                   {"setpoints", "DM500", "2"}, {"alarms", "MR2000", "32"}};
    // Word tags and bit tags are numbered apart, each tag taking a block of 64: flow starts at
    // register 64 and alarms at coil 64. The level tag, first of the words, starts at register 0,
    // where ModbusProbe reads.
    uint32_t reg = 0;
    uint32_t coil = 0;
    for (const auto& tag : tags) {
        // Of the addresses above only the MR ones begin with M, and those are the bit tags.
        const bool bits = tag[1][0] == 'M';
        text += std::string("\n[[tag]]\nname = \"") + tag[0] + "\"\naddress = \"" + tag[1] +
                "\"\ncount = " + tag[2] + (bits ? "\nformat = \"bit\"" : "") +
                "\npoll_ms = 60\nregister = " + std::to_string(bits ? coil : reg) + "\n";
        (bits ? coil : reg) += 64;
    }
    return text;
}

// Returns the child's process id, or -1. The caller has to end the child and wait for it.
pid_t start_kvgate(const std::string& program, const std::string& file, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard output is dropped so that it cannot mix with the tables printed here.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {program, "--config", file};
    // These pointers lead into `args`, which must stay unchanged until posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number, and on failure the content of `pid` is not specified,
    // so it is set back.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Window {
    double seconds = 0;
    double busy = 0;         // the line's time in requests
    double gateway_cpu = 0;  // seconds
    double sim_cpu = 0;
    double requests = 0;
    // 1 means that the line was never idle: 10 s with 9.8 s in requests gives 1.0204. A NaN `busy`
    // fails the comparison too and gives NaN.
    double cycle_ratio() const { return busy > 0 ? seconds / busy : std::nan(""); }
};

// Measures `gateway` over `seconds` while `during` runs.
Window measure(Gateway& gateway, double seconds) {
    Window w;
    // The counters run on for as long as the gateway lives, so a first reading is kept to subtract
    // from the one after the sleep.
    const double busy0 = metric(gateway.http, "kvgate_line_busy_seconds_total");
    const double done0 = metric(gateway.http, "kvgate_line_requests_total{outcome=\"done\"}");
    const double cpu0 = cpu_seconds(gateway.pid);
    const double sim0 = cpu_seconds(gateway.sim.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The time that really passed, since a sleep may last longer than asked.
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.busy = metric(gateway.http, "kvgate_line_busy_seconds_total") - busy0;
    w.requests = metric(gateway.http, "kvgate_line_requests_total{outcome=\"done\"}") - done0;
    w.gateway_cpu = cpu_seconds(gateway.pid) - cpu0;
    w.sim_cpu = cpu_seconds(gateway.sim.pid()) - sim0;
    return w;
}

// A Modbus client reading 10 holding registers every 20 ms; the latency of each answer.
class ModbusProbe {
  public:
    explicit ModbusProbe(uint16_t port) : port_(port) {}
    // Runs until `stop` is set or an exchange fails. `latencies_ms` belongs to this thread until
    // the caller has joined it.
    void run(std::atomic<bool>& stop, std::vector<double>& latencies_ms) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        // Sent high byte first. It may wrap, as only one request is under way at a time.
        uint16_t id = 0;
        while (!stop.load()) {
            ++id;
            // After the id come protocol 0, a length of 6, unit 1, function 3, start register 0
            // and a count of 10.
            const unsigned char request[] = {static_cast<unsigned char>(id >> 8),
                                             static_cast<unsigned char>(id),
                                             0,
                                             0,
                                             0,
                                             6,
                                             1,
                                             3,
                                             0,
                                             0,
                                             0,
                                             10};
            const auto sent = Clock::now();
            if (::send(fd, request, sizeof request, 0) != sizeof request) break;
            unsigned char reply[64];
            size_t got = 0;
            // A full answer is 7 header bytes, the function, the byte count and 20 data bytes, 29
            // in all, and recv may deliver it in parts.
            while (got < 29) {
                const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (got < 29 || reply[7] != 3) break;
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            // The pause follows the answer, so a round takes 20 ms plus the latency.
            std::this_thread::sleep_for(milliseconds(20));
        }
        ::close(fd);
    }

  private:
    uint16_t port_;
};

// Takes a copy, so sorting leaves the caller's samples in order. Of 450 samples, 0.99 gives index
// 445; with none the result is NaN.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct LatencyWindow {
    Window line;
    std::vector<double> modbus_ms;
    // Counts only answers with status 200; everything else is a page failure.
    size_t page_requests = 0;
    size_t page_failures = 0;
};

// Puts a Modbus probe and `page_clients` page readers around one call of measure, which sets the
// length of the window. With 0 page clients only the probe runs, so the windows differ in nothing
// but the pages.
LatencyWindow measure_with_pages(Gateway& gateway, double seconds, int page_clients) {
    LatencyWindow out;
    std::atomic<bool> stop{false};
    std::atomic<size_t> pages{0};
    std::atomic<size_t> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < page_clients; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", gateway.http);
            client.set_read_timeout(5, 0);
            auto next = Clock::now() + milliseconds(2 * i);  // spread over the first 100 ms
            while (!stop.load()) {
                std::this_thread::sleep_until(next);
                // Counted from the planned time, not from the answer, so a slow answer does not
                // lower the rate: a late client asks again at once until it has caught up. Fifty
                // clients ask for 500 pages a second.
                next += milliseconds(100);
                const httplib::Result result = client.Get("/api/tags");
                (result && result->status == 200 ? pages : failures).fetch_add(1);
            }
        });
    }
    ModbusProbe probe(gateway.modbus);
    std::thread modbus([&] { probe.run(stop, out.modbus_ms); });
    out.line = measure(gateway, seconds);
    stop.store(true);
    // All threads hold references to locals of this function, so they must end before it returns,
    // and before the counts are read.
    modbus.join();
    for (std::thread& client : clients) client.join();
    out.page_requests = pages.load();
    out.page_failures = failures.load();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int lines = 8;
    std::string deliver = "byte";
    // Options come in pairs. An unknown name is passed over with its value, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::stod(argv[i + 1]);
        if (std::strcmp(argv[i], "--lines") == 0) lines = std::stoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--deliver") == 0) deliver = argv[i + 1];
    }
    char folder_template[] = "/tmp/kv-bench-plant.XXXXXX";
    const std::string folder = ::mkdtemp(folder_template);
    // Held by pointer, so a Gateway stays where it is while the vector grows.
    std::vector<std::unique_ptr<Gateway>> plant;
    bool ok = true;
    for (int n = 0; n < lines && ok; ++n) {
        auto gateway = std::make_unique<Gateway>();
        gateway->folder = folder;
        kvclient::SimStart how;
        how.program = KV_SIM_PROGRAM;
        how.errors_file = folder + "/sim" + std::to_string(n) + ".err";
        how.options = {"--deliver", deliver};
        // The simulator comes first because its port goes into the gateway's configuration. If it
        // fails, the lines already in `plant` are still stopped below.
        ok = gateway->sim.start(how);
        if (!ok) {
            std::fprintf(stderr, "kv-sim did not start: %s\n", gateway->sim.error().c_str());
            break;
        }
        gateway->modbus = free_port();
        gateway->http = free_port();
        const std::string file = folder + "/line" + std::to_string(n) + ".toml";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the gateway opens it.
        std::ofstream(file) << config(*gateway);
        gateway->log = folder + "/line" + std::to_string(n) + ".log";
        gateway->pid = start_kvgate(KVGATE_PROGRAM, file, gateway->log);
        // Kept even when the gateway did not start: the wait below then runs out and reports the
        // line.
        plant.push_back(std::move(gateway));
    }
    // Every line up and polling.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (auto& gateway : plant) {
        // One deadline serves all lines. While a gateway does not answer yet, metric gives NaN,
        // which is not equal to 0, and the wait goes on.
        while (ok && !(metric(gateway->http, "kvgate_stale_tags") == 0.0)) {
            if (Clock::now() > deadline) {
                std::ifstream log(gateway->log);
                std::fprintf(
                    stderr, "line %s did not come up:\n%s\n", gateway->sim.port().c_str(),
                    std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>())
                        .c_str());
                // Ends this wait and those of the lines after it, and skips the measurements.
                ok = false;
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    // Only a failed start makes the exit status 1; the goals printed below do not change it.
    int status = ok ? 0 : 1;
    if (ok) {
        std::this_thread::sleep_for(milliseconds(1000));  // past the link's set-up
        std::printf(
            "kv_bench_plant: %d gateways on %d kv-sim lines at 115200 baud (kv-sim --deliver %s), %.0f s "
            "windows\n\n",
            lines, lines, deliver.c_str(), seconds);
        std::vector<Window> windows(plant.size());
        std::vector<std::thread> threads;
        // A thread for each line makes the windows overlap, so every gateway is measured while the
        // others load the machine. Each thread writes its own element of `windows`.
        for (size_t i = 0; i < plant.size(); ++i) {
            threads.emplace_back([&, i] { windows[i] = measure(*plant[i], seconds); });
        }
        for (std::thread& thread : threads) thread.join();
        std::printf("%-5s %10s %10s %12s %12s %12s\n", "line", "reads/s", "cycle/line", "kvgate CPU",
                    "kv-sim CPU", "line busy");
        double worst = 0;
        double cpu_total = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            const Window& w = windows[i];
            worst = std::max(worst, w.cycle_ratio());
            // A share of one core: 0.15 s of CPU in a 10 s window adds 0.015, or 1.5 %.
            cpu_total += w.gateway_cpu / w.seconds;
            std::printf("%-5zu %10.1f %10.4f %11.2f%% %11.2f%% %11.1f%%\n", i + 1, w.requests / w.seconds,
                        w.cycle_ratio(), 100 * w.gateway_cpu / w.seconds, 100 * w.sim_cpu / w.seconds,
                        100 * w.busy / w.seconds);
        }
        std::printf(
            "worst cycle / line time: %.4f (goal <= 1.05); kvgate CPU per line: %.2f %% of a core on "
            "average\n\n",
            worst, 100 * cpu_total / static_cast<double>(windows.size()));

        // Line 1, with and without page clients, the others polling on.
        const LatencyWindow before = measure_with_pages(*plant[0], seconds, 0);
        const LatencyWindow with = measure_with_pages(*plant[0], seconds, 50);
        const LatencyWindow after = measure_with_pages(*plant[0], seconds, 0);
        // The mean of the windows on either side evens out a steady drift of the machine: 1.020
        // before and 1.024 after give 1.022 to compare with.
        const double quiet = (before.line.cycle_ratio() + after.line.cycle_ratio()) / 2;
        std::printf("line 1: %-26s %12s %12s %12s %10s\n", "", "cycle/line", "Modbus p50", "Modbus p99",
                    "pages/s");
        const auto row = [](const char* name, const LatencyWindow& w) {
            std::printf("        %-26s %12.4f %10.3f ms %10.3f ms %10.1f%s\n", name, w.line.cycle_ratio(),
                        percentile(w.modbus_ms, 0.50), percentile(w.modbus_ms, 0.99),
                        static_cast<double>(w.page_requests) / w.line.seconds,
                        w.page_failures ? " (some failed)" : "");
        };
        row("no page clients", before);
        row("50 clients at 10 Hz", with);
        row("no page clients again", after);
        std::printf(
            "cycle with pages / without: %.4f (goal <= 1.01); Modbus p99 with pages: %.3f ms (goal <= 1 "
            "ms)\n",
            with.line.cycle_ratio() / quiet, percentile(with.modbus_ms, 0.99));
    }
    for (auto& gateway : plant) {
        if (gateway->pid > 0) {
            ::kill(gateway->pid, SIGTERM);
            // Waits until the gateway has really exited, so that its simulator is not stopped
            // while it still uses the line.
            int code = 0;
            ::waitpid(gateway->pid, &code, 0);
        }
        gateway->sim.stop();
    }
    // The logs go with the folder, which is why a failed line's log is printed above.
    std::system(("rm -rf " + folder).c_str());
    return status;
}
