// The client library's kv-sim starter against the real kv-sim: a controller
// on its own terminal, reached through the link; a clean stop that leaves
// the saved memory and the frame log; a process group of its own; no
// kv-sim left behind by a caller that is killed; kv-sim's own words when
// it refuses to start.
#include "client/sim_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kvclient {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A folder of the test's own, removed with what kv-sim left in it.
struct Scratch {
    Scratch() {
        char name[] = "/tmp/kvclient-sim-process.XXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~Scratch() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// One command and its reply of `length` bytes at 9600 baud, the rate kv-sim
// listens at after its start.
std::string exchange(const std::string& port, const std::string& command, size_t length) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "<cannot open " + port + ">";
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(fd, TCSANOW, &settings);
    std::string reply;
    if (::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
        const auto deadline = Clock::now() + milliseconds(3000);
        while (reply.size() < length && Clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[64];
            if (::poll(&ready, 1, 10) > 0) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got > 0) reply.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    ::close(fd);
    return reply;
}

// True once no process `pid` runs (gone, or a zombie not yet collected by
// whoever inherited it), within `limit`.
bool ended_within(pid_t pid, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        if (!(stat >> pid_field >> name >> state) || state == "Z") return true;
        std::this_thread::sleep_for(milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

TEST(SimProcess, ServesItsLinkAndStopsCleanlyWithItsMemoryAndLog) {
    Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    { std::ofstream(scratch.file("memory.txt")) << "DM00100 = 1234\n"; }
    SimStart how;
    how.program = KV_SIM_PROGRAM;
    how.memory_file = scratch.file("memory.txt");
    how.log_file = scratch.file("frames.log");
    how.save_file = scratch.file("saved.txt");
    how.link = scratch.file("kv1000");
    how.errors_file = scratch.file("kv-sim.err");
    SimProcess sim;
    ASSERT_TRUE(sim.start(how)) << sim.error();
    EXPECT_EQ(sim.port(), how.link);
    EXPECT_EQ(sim.terminal().rfind("/dev/pts/", 0), 0u) << sim.terminal();
    // Its own process group, not the caller's.
    EXPECT_EQ(::getpgid(sim.pid()), sim.pid());
    EXPECT_NE(::getpgid(sim.pid()), ::getpgrp());

    EXPECT_EQ(exchange(sim.port(), "CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(exchange(sim.port(), "WR DM00101 00042\r\n", 4), "OK\r\n");

    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.pid(), -1);
    struct stat link {};
    EXPECT_NE(::lstat(how.link.c_str(), &link), 0) << "the link outlived kv-sim";
    EXPECT_NE(sim.saved_memory().find("DM00100 = 1234 42"), std::string::npos) << sim.saved_memory();
    EXPECT_NE(sim.frame_log().find("host>sim 9600 \"WR DM00101 00042\""), std::string::npos)
        << sim.frame_log();
    EXPECT_EQ(sim.stop(), -1) << "a second stop has no kv-sim to stop";
}

// A caller that keeps SIGTERM blocked (a thread that waits for signals
// itself, say) must still be able to stop kv-sim cleanly.
TEST(SimProcess, StopsCleanlyWhenTheCallerBlocksSigterm) {
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    SimStart how;
    how.program = KV_SIM_PROGRAM;
    SimProcess sim;
    const bool started = sim.start(how);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started) << sim.error();
    EXPECT_EQ(sim.stop(SIGTERM, milliseconds(3000)), 0) << "kv-sim did not end on SIGTERM; it was killed";
}

// A caller killed before it could stop kv-sim (an aborted test) leaves no
// kv-sim running.
TEST(SimProcess, EndsWhenTheCallerIsKilled) {
    int pid_pipe[2];
    ASSERT_EQ(::pipe(pid_pipe), 0);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        SimStart how;
        how.program = KV_SIM_PROGRAM;
        how.errors_file = "/dev/null";  // never the test's own output, even if kv-sim outlived it
        SimProcess sim;
        const pid_t started = sim.start(how) ? sim.pid() : -1;
        (void)!::write(pid_pipe[1], &started, sizeof started);
        ::pause();  // until killed
        ::_exit(0);
    }
    ::close(pid_pipe[1]);
    pid_t sim_pid = -1;
    pollfd ready{pid_pipe[0], POLLIN, 0};
    const bool told =
        ::poll(&ready, 1, 10000) > 0 && ::read(pid_pipe[0], &sim_pid, sizeof sim_pid) == sizeof sim_pid;
    ::close(pid_pipe[0]);
    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);
    ASSERT_TRUE(told) << "the caller said nothing";
    ASSERT_GT(sim_pid, 0) << "the caller could not start kv-sim";
    const bool ended = ended_within(sim_pid, milliseconds(3000));
    EXPECT_TRUE(ended) << "kv-sim " << sim_pid << " outlived its caller";
    if (!ended) ::kill(sim_pid, SIGKILL);  // the test started it: it leaves none behind
}

// A kv-sim that refuses its options is said in its own words, and its exit
// status is there to collect.
TEST(SimProcess, AKvSimThatRefusesToStartIsSaidInItsOwnWords) {
    Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    SimStart how;
    how.program = KV_SIM_PROGRAM;
    how.memory_file = scratch.file("no-such-memory.txt");
    how.errors_file = scratch.file("kv-sim.err");
    SimProcess sim;
    EXPECT_FALSE(sim.start(how));
    const std::string said = sim.errors();
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.find("no-such-memory.txt"), std::string::npos) << said;
    EXPECT_EQ(sim.error(), "kv-sim ended before it printed its terminal: " + said.substr(0, said.find('\n')));
    EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 2);
    EXPECT_EQ(sim.pid(), -1);

    how.program = scratch.file("no-such-program");
    how.memory_file.clear();
    EXPECT_FALSE(sim.start(how));
    EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 127) << "the child that could not run the program";
}

}  // namespace
}  // namespace kvclient
