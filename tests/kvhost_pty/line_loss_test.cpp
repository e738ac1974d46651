// kvhost on a line that misbehaves as real ones do: kv-sim goes away (a
// USB adapter pulled) and comes back under the same path, kvhost is ended
// by a signal, and the break of every link set-up must reach kv-sim.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

using namespace std::chrono_literals;

// A kvhost started in the background, with its output in files.
class BackgroundKvhost {
  public:
    // Both files are opened with O_TRUNC, so a later instance in the same scratch folder, as in
    // the loop of the signal test, begins with empty output. The clock is read just before spawn,
    // so elapsed() includes the start of the process.
    BackgroundKvhost(const ScratchDir& scratch, const std::vector<std::string>& args)
        : out_path_(scratch.file("kvhost.out")), err_path_(scratch.file("kvhost.err")) {
        const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        start_ = std::chrono::steady_clock::now();
        pid_ = spawn(KVHOST_PROGRAM, args, out, err);
        ::close(out);
        ::close(err);
    }
    // pid_ is positive only while there is a child not yet reaped, so a test that a failed ASSERT
    // leaves early still does not leave its kvhost running.
    ~BackgroundKvhost() {
        if (pid_ > 0) {
            kill_and_reap(pid_);
        }
    }
    bool started() const { return pid_ > 0; }
    // Call this only while started() holds: wait() sets pid_ to -1 once the child is reaped, and
    // kill() takes -1 as every process the caller may signal.
    void signal(int number) const { ::kill(pid_, number); }

    // Waits up to limit for the end; false if it is still running.
    bool wait(Milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // wait4 reaps the child and also gives the CPU time of this one child, which cpu_ms()
            // reads. With WNOHANG it returns 0 while the child runs, so the loop can keep to its
            // deadline; status_, usage_ and elapsed_ mean something only after wait() has returned
            // true.
            const pid_t done = ::wait4(pid_, &status_, WNOHANG, &usage_);
            if (done == pid_) {
                elapsed_ =
                    std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start_);
                // Once reaped, the number may go to another process, so it must not reach the
                // destructor's kill.
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int status() const { return status_; }
    double cpu_ms() const {
        // Seconds and microseconds become milliseconds: 1 s and 250000 us give 1000 + 250 = 1250.
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return ms(usage_.ru_utime) + ms(usage_.ru_stime);
    }
    Milliseconds elapsed() const { return elapsed_; }
    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    std::string describe() const { return "--- stdout\n" + out() + "--- stderr\n" + err(); }

  private:
    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = -1;
    int status_ = 0;
    rusage usage_{};
    std::chrono::steady_clock::time_point start_;
    Milliseconds elapsed_{0};
};

TEST_F(KvhostOnPty, EveryLinkSetUpBreaksKvSimBackTo9600) {
    // Each kvhost starts afresh: its link set-up must reset the controller
    // that the previous one left at 115200, or nothing it sends is heard.
    ASSERT_TRUE(start_sim("DM00100 = 4321\n"));
    for (const char* length : {"", "33", "40"}) {
        for (int run = 0; run < 4; ++run) {
            std::vector<std::string> args{"read", "DM100", "--baud", "115200", "--timeout", "300"};
            if (length[0] != '\0') {
                args.insert(args.end(), {"--break-ms", length});
            }
            const RunResult result = on_port(args);
            ASSERT_EQ(result.exit_code, 0)
                << "break of " << length << " ms, run " << run << ": " << kvpty::describe(result);
            EXPECT_NE(result.out.find("\nDM100  4321\n"), std::string::npos) << result.out;
        }
    }
    // Three lengths times four runs make 12 link set-ups, and each must put exactly one break on
    // the line: a lost one and a repeated one both change the count.
    EXPECT_EQ(count_of(sim_.log(), "break rate="), 12u) << sim_.log();
}

TEST_F(KvhostOnPty, BreakMsTakes1To255MillisecondsForASerialPort) {
    // 0 and 256 are the nearest values outside the range and x is no number. No kv-sim is started,
    // so the refusal does not depend on a controller answering.
    for (const char* length : {"0", "256", "x"}) {
        const RunResult result = on_port({"read", "DM100", "--break-ms", length});
        EXPECT_EQ(result.exit_code, 2) << length << ": " << kvpty::describe(result);
    }
    // 40 is within the range, but without --port there is no serial line to break, so the option
    // itself is refused.
    const RunResult simulator = kvhost({"read", "DM100", "--break-ms", "40"});
    EXPECT_EQ(simulator.exit_code, 2) << kvpty::describe(simulator);
    EXPECT_NE(simulator.err.find("--break-ms"), std::string::npos) << kvpty::describe(simulator);
}

TEST_F(KvhostOnPty, AReceiveOnAHungUpLineCostsLittleCpuAndNamesTheHangUp) {
    ASSERT_TRUE(start_sim());
    // About 7 s of line time at 9600 baud; the device goes 1 s in.
    BackgroundKvhost host(scratch_,
                          {"--port", port(), "read", "DM0", "1000", "--timeout", "3000", "--retries", "1"});
    ASSERT_TRUE(host.started());
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(sim_.stop(), 0);
    ASSERT_TRUE(host.wait(10000ms)) << host.describe();
    ASSERT_TRUE(WIFEXITED(host.status())) << host.describe();
    const double wall_ms = double(host.elapsed().count());
    std::printf("kvhost with a hang-up 1 s in: %.0f ms wall, %.1f ms CPU (%.1f %%)\n", wall_ms, host.cpu_ms(),
                100 * host.cpu_ms() / wall_ms);
    EXPECT_NE(WEXITSTATUS(host.status()), 0) << host.describe();
    EXPECT_NE(host.err().find(": the port hung up (the device has gone)"), std::string::npos)
        << host.describe();
    EXPECT_GE(wall_ms, 3000.0);  // the driver waited its time-out
    // A receive loop that spins on the dead line would use about as much CPU as wall time. For a
    // run of 4000 ms the limit is 200 ms.
    EXPECT_LE(host.cpu_ms(), 0.05 * wall_ms);
}

TEST_F(KvhostOnPty, WatchSaysPortBackAndResumesWhenTheDeviceReturns) {
    const std::string link = scratch_.file("ttyUSB0");
    ASSERT_TRUE(start_sim("DM00100 = 55\n", {}, link));
    BackgroundKvhost host(scratch_, {"--port", link, "--baud", "115200", "--timeout", "300", "--retries", "1",
                                     "read", "DM100", "--watch", "0.2", "--polls", "30"});
    ASSERT_TRUE(host.started());
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(sim_.stop(), 0);  // the link goes with it
    std::this_thread::sleep_for(800ms);
    ScratchDir second_scratch;
    KvSimProcess second(second_scratch.path());
    ASSERT_TRUE(second.start("DM00100 = 77\n", {}, link)) << second.error();
    ASSERT_TRUE(host.wait(20000ms)) << host.describe();
    const std::string out = host.out();
    // The failures and the return on standard error, each with its poll.
    const std::string err = host.err();
    const size_t failure = err.find("the port hung up (the device has gone)");
    const std::regex back_line(R"(kvhost: read DM100: poll \d+ at \S+Z: port back)");
    std::smatch back;
    EXPECT_NE(out.find("DM100  55"), std::string::npos) << host.describe();
    ASSERT_NE(failure, std::string::npos) << host.describe();
    ASSERT_TRUE(std::regex_search(err, back, back_line)) << host.describe();
    EXPECT_LT(failure, static_cast<size_t>(back.position(0)));
    EXPECT_NE(err.rfind("kvhost: read DM100: poll ", failure), std::string::npos) << host.describe();
    EXPECT_EQ(count_of(err, "port back"), 1u) << host.describe();
    EXPECT_EQ(out.find("kvhost:"), std::string::npos) << "a failure on standard output: " << host.describe();
    // the new controller's value after the return, to the last poll
    const size_t last_poll = out.rfind("poll 30");
    ASSERT_NE(last_poll, std::string::npos) << host.describe();
    EXPECT_NE(out.find("DM100  77", last_poll), std::string::npos) << host.describe();
}

// EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed
// tcgetattr the caller gets zeroed settings.
termios slave_settings(int fd) {
    termios t{};
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    return t;
}

// Compares field by field, since a memcmp of the whole struct would also take in any padding
// bytes.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           cfgetispeed(&a) == cfgetispeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct SignalCase {
    int signal;
    bool watch;
    bool ends_by_the_signal;  // else: a normal exit (Ctrl-C ends --watch after the poll)
};
constexpr SignalCase SignalCases[] = {
    {SIGTERM, false, true}, {SIGHUP, false, true}, {SIGINT, false, true},
    {SIGTERM, true, true},  {SIGHUP, true, true},  {SIGINT, true, false},
};

TEST_F(KvhostOnPty, ASignalEndsKvhostAndThePortHasItsSettingsBack) {
    ASSERT_TRUE(start_sim());
    // The terminal as a user left it before kvhost ran.
    const int watcher = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    termios users = slave_settings(watcher);
    // Line mode, echo and 19200 baud differ from the 38400 baud kvhost is told to use, so settings
    // left behind by kvhost cannot pass for the user's.
    users.c_lflag |= ICANON | ECHO;
    cfsetospeed(&users, B19200);
    cfsetispeed(&users, B19200);
    ASSERT_EQ(tcsetattr(watcher, TCSANOW, &users), 0);
    // Read back rather than taken from users, since the terminal may not adopt every requested
    // setting as it was given.
    const termios before = slave_settings(watcher);
    for (const SignalCase& c : SignalCases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (c.watch ? " in --watch" : ""));
        std::vector<std::string> args{"--port", port(), "--baud", "38400", "read", "DM0", "1000"};
        if (c.watch) {
            args.insert(args.end(), {"--watch", "0.5"});
        }
        BackgroundKvhost host(scratch_, args);
        ASSERT_TRUE(host.started());
        std::this_thread::sleep_for(600ms);
        // Without this check the comparison at the end would also hold for a kvhost that never
        // touched the port.
        EXPECT_FALSE(same_settings(before, slave_settings(watcher))) << "kvhost has not taken the port";
        host.signal(c.signal);
        ASSERT_TRUE(host.wait(8000ms)) << host.describe();
        if (c.ends_by_the_signal) {
            EXPECT_TRUE(WIFSIGNALED(host.status()) && WTERMSIG(host.status()) == c.signal) << host.describe();
            // The time runs from the start of kvhost, so with the 600 ms sleep about 1400 ms
            // remain for ending after the signal.
            EXPECT_LT(host.elapsed().count(), 2000) << "the request under way did not end promptly";
        } else {
            EXPECT_TRUE(WIFEXITED(host.status())) << host.describe();
        }
        // Every case is held against the same settings, which also makes them the starting point
        // of the next case.
        EXPECT_TRUE(same_settings(before, slave_settings(watcher)));
    }
    ::close(watcher);
}

// A stop during a request is said as a stop, by its signal, not as the
// time-out the request would have run into: a controller that never
// answers (it listens at another rate) and a stop half a second into the
// first 3 s wait, also Ctrl-C in a --watch, which ends the request under
// way instead of waiting out its attempts.
TEST_F(KvhostOnPty, AStopDuringARequestIsSaidAsAStop) {
    ASSERT_TRUE(start_sim("", {"--fixed-rate", "38400"}));
    const struct {
        int signal;
        bool watch;
        const char* said;
    } cases[] = {
        {SIGINT, false, "stopped by Ctrl-C (SIGINT) before the controller answered"},
        {SIGTERM, false, "stopped by SIGTERM before the controller answered"},
        {SIGHUP, false, "stopped by SIGHUP (the terminal closed) before the controller answered"},
        {SIGINT, true, "stopped by Ctrl-C (SIGINT) before the controller answered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (c.watch ? " in --watch" : ""));
        std::vector<std::string> args{"read", "DM0", "--port", port(), "--timeout", "3000"};
        if (c.watch) {
            args.insert(args.end(), {"--watch", "1"});
        }
        BackgroundKvhost host(scratch_, args);
        ASSERT_TRUE(host.started());
        std::this_thread::sleep_for(500ms);
        host.signal(c.signal);
        ASSERT_TRUE(host.wait(8000ms)) << host.describe();
        EXPECT_NE(host.err().find(c.said), std::string::npos) << host.describe();
        EXPECT_EQ(host.err().find("timed out"), std::string::npos) << host.describe();
        EXPECT_LT(host.elapsed().count(), 2500) << "waited for the time-out: " << host.describe();
    }
}

// Standard output a closed pipe (`kvhost read DM0 1000 | head -1` once head
// has gone): exit 9 with the reason, never death by SIGPIPE; the request
// went out whole, and the port has the settings it had before.
TEST_F(KvhostOnPty, OutputToAClosedPipeIsAnOutputFailure) {
    ASSERT_TRUE(start_sim());
    const int watcher = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    termios users = slave_settings(watcher);
    cfsetospeed(&users, B9600);
    cfsetispeed(&users, B9600);
    ASSERT_EQ(tcsetattr(watcher, TCSANOW, &users), 0);
    const termios before = slave_settings(watcher);
    const std::vector<std::vector<std::string>> commands = {
        {"read", "DM0", "100", "--port", port(), "--baud", "38400"},
        {"read", "DM0", "100", "--port", port(), "--baud", "38400", "--json"},
        {"read", "DM0", "--port", port(), "--baud", "38400", "--watch", "0.1", "--polls", "3"},
        {"dump", "DM0", "100", "--port", port(), "--baud", "38400"},
        {"demo"},
    };
    for (const auto& args : commands) {
        std::string command;
        for (const std::string& arg : args) {
            command += arg + " ";
        }
        SCOPED_TRACE(command);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ::close(pipe_ends[0]);  // the reader has gone
        const std::string err_path = scratch_.file("pipe.err");
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = spawn(KVHOST_PROGRAM, args, pipe_ends[1], err);
        ::close(pipe_ends[1]);
        ::close(err);
        ASSERT_GT(pid, 0);
        const int code = wait_exit(pid, Milliseconds(15000));
        if (code == StillRunning) {
            kill_and_reap(pid);
        }
        const std::string said = read_file(err_path);
        EXPECT_EQ(code, 9) << "(-1: ended by a signal) " << said;
        EXPECT_NE(said.find("cannot write the results to standard output: Broken pipe"), std::string::npos)
            << said;
        EXPECT_TRUE(same_settings(before, slave_settings(watcher)));
    }
    ::close(watcher);
    // Each read went out whole: its last command answered.
    EXPECT_NE(sim_.log().find("RDS DM00096 4"), std::string::npos) << sim_.log();
}

}  // namespace
}  // namespace kvpty
