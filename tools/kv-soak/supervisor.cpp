/*
 * Runs the worker in a forked child and watches it from the parent through counters in shared
 * memory. shared_counters() has to be called before supervise(), since the mapping is passed on by
 * the fork. The parent then polls for the child's end, a stop request, a stalled progress count
 * and the next progress line.
 */
#include "supervisor.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace kvsoak {

Counters* shared_counters() {
    void* memory =
        ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Constructed in place so that the atomics and the figures get their starting values.
    return new (memory) Counters();
}

namespace {

void print_progress(const Counters& c) {
    const CorruptionTotals totals = corruption_totals(c);
    std::fprintf(
        stderr,
        "kv-soak: %llu requests, %llu failed, %llu detectable and %llu undetectable silent corruptions\n",
        static_cast<unsigned long long>(c.progress.load()), static_cast<unsigned long long>(c.failed),
        static_cast<unsigned long long>(totals.detectable),
        static_cast<unsigned long long>(totals.undetectable));
}

}  // namespace

WorkerEnd supervise(Counters& counters, const std::function<int()>& worker, uint32_t hang_seconds,
                    uint32_t progress_seconds, const std::atomic<bool>& interrupt) {
    WorkerEnd end;
    // Unflushed output would be copied into the child and could appear twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // The child leaves through _exit(), which skips destructors and exit handlers. Its copy of the
    // caller's SimProcess therefore does not kill kv-sim.
    if (pid == 0) {
        // The supervisor decides when to stop; a Ctrl-C reaches it.
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        ::_exit(worker());
    }
    if (pid < 0) {
        end.exit_code = 1;
        return end;
    }
    using Clock = std::chrono::steady_clock;
    uint64_t seen = counters.progress.load();
    auto last_progress = Clock::now();
    auto last_print = Clock::now();
    while (true) {
        int status = 0;
        // Checked before the hang test, so a worker that has just finished is not reported as
        // hung.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFSIGNALED(status)) {
                end.crashed = true;
                end.signal = WTERMSIG(status);
            } else {
                end.exit_code = WEXITSTATUS(status);
            }
            return end;
        }
        // Only asks: the loop goes on until the worker ends by itself or counts as hung.
        if (interrupt.load()) counters.stop.store(true);
        uint64_t now_seen = counters.progress.load();
        if (now_seen != seen) {
            // Each change restarts the clock, so the limit applies to a single request, not the
            // run; set-up before the first request falls under it too.
            seen = now_seen;
            last_progress = Clock::now();
        } else if (Clock::now() - last_progress > std::chrono::seconds(hang_seconds)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            end.hung = true;
            return end;
        }
        if (progress_seconds != 0 && Clock::now() - last_print >= std::chrono::seconds(progress_seconds)) {
            last_print = Clock::now();
            print_progress(counters);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// statm counts in pages: 2500 resident pages of 4096 bytes give 10000 KiB. Returns 0 if the file
// cannot be read.
uint64_t resident_kb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (n != 2) return 0;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024u;
}

}  // namespace kvsoak
