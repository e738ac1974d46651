// The real kv-sim program on a real pseudo-terminal, talked to the way a
// serial host does it: through the terminal's own line settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for any reply at 9600 baud to have come.
constexpr milliseconds NoReplyWait{300};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary directory, removed with what the test put in it.
struct TempDir {
    TempDir() {
        char name[] = "/tmp/kv-sim-pty-test.XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// kv-sim as a child process; always killed and reaped, whatever the test does.
class KvSim {
  public:
    ~KvSim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Starts kv-sim and reads the slave path from its first stdout line;
    // an empty path if none came within the time.
    std::string start(const std::vector<std::string>& args) {
        // A fresh stop for each start: a test may start a second kv-sim.
        if (out_ >= 0) ::close(out_);
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return "";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            std::vector<char*> argv{const_cast<char*>(KV_SIM_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KV_SIM_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        out_ = pipe_fds[0];
        std::string line;
        auto deadline = Clock::now() + milliseconds(5000);
        while (Clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            char ch;
            if (::read(out_, &ch, 1) != 1) break;  // exited without a line
            if (ch == '\n') return line;
            line.push_back(ch);
        }
        return "";
    }

    // Sends `sig` and waits for the exit: the exit status, or -1 if it did
    // not exit normally within the time.
    pid_t pid() const { return pid_; }

    int stop(int sig, milliseconds within = milliseconds(3000)) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, sig);
        return wait_exit(within);
    }

    int wait_exit(milliseconds within) {
        auto deadline = Clock::now() + within;
        while (Clock::now() < deadline) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// A minimal serial host: raw terminal, one rate for both directions.
class SerialClient {
  public:
    ~SerialClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd_ >= 0 && set_rate(B9600);
    }
    bool set_rate(speed_t speed) {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) return false;
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    }
    // The host library's break: 600 baud held for about 250 ms, then the
    // link rate and a short pause.
    bool break_step() {
        if (!set_rate(B600)) return false;
        std::this_thread::sleep_for(milliseconds(250));
        if (!set_rate(B9600)) return false;
        std::this_thread::sleep_for(milliseconds(10));
        return true;
    }
    bool send(const std::string& text) {
        return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Reads until `n` bytes came or the time ran out.
    std::string receive(size_t n, milliseconds within = milliseconds(2000)) {
        std::string got;
        auto deadline = Clock::now() + within;
        while (got.size() < n && Clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0) continue;
            char buffer[256];
            ssize_t r = ::read(fd_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r > 0) got.append(buffer, static_cast<size_t>(r));
        }
        return got;
    }
    // A command and its reply of the expected length.
    std::string exchange(const std::string& command, size_t reply_length,
                         milliseconds within = milliseconds(2000)) {
        if (!send(command)) return "<write failed>";
        return receive(reply_length, within);
    }

  private:
    int fd_ = -1;
};

TEST(KvSimOnPty, AnswersThroughRealTerminalSettings) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    { std::ofstream(dir.file("memory.txt")) << "DM00100 = 1234\n"; }
    KvSim sim;
    std::string slave = sim.start({"--memory", dir.file("memory.txt"), "--link", dir.file("port"), "--log",
                                   dir.file("frames.log"), "--save", dir.file("saved.txt")});
    ASSERT_FALSE(slave.empty()) << "kv-sim printed no terminal path";
    char target[256] = {};
    ASSERT_GT(::readlink(dir.file("port").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);

    SerialClient host;
    ASSERT_TRUE(host.open(dir.file("port")));
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(host.exchange("RD DM00100\r\n", 7), "01234\r\n");
    EXPECT_EQ(host.exchange("WR DM00101 00042\r\n", 4), "OK\r\n");

    // The speed change: OK at 9600, then both sides at 38400.
    EXPECT_EQ(host.exchange("SP 2\r\n", 4), "OK\r\n");
    ASSERT_TRUE(host.set_rate(B38400));
    EXPECT_EQ(host.exchange("CQ\r\n", 4), "CF\r\n");
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(host.exchange("RDS DM00100 2\r\n", 13), "01234 00042\r\n");

    // A host at the old rate is not heard.
    ASSERT_TRUE(host.set_rate(B9600));
    EXPECT_EQ(host.exchange("CQ\r\n", 4, NoReplyWait), "");

    // The step to 600 baud is the break: back to 9600, bracket closed.
    ASSERT_TRUE(host.break_step());
    EXPECT_EQ(host.exchange("RD DM00100\r\n", 4), "E1\r\n");
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");

    EXPECT_EQ(sim.stop(SIGTERM), 0);
    struct stat st {};
    EXPECT_NE(::lstat(dir.file("port").c_str(), &st), 0) << "the link outlived kv-sim";
    std::string saved = read_file(dir.file("saved.txt"));
    EXPECT_NE(saved.find("DM00100 = 1234 42"), std::string::npos) << saved;
    std::string log = read_file(dir.file("frames.log"));
    for (const char* line : {" host>sim 9600 \"CR\"", " sim>host 9600 \"CC\\r\\n\"", " rate 38400",
                             " lost 9600 \"CQ\\r\\n\"", " break rate=9600"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
}

TEST(KvSimOnPty, FixedRateIsKeptThroughTheBreakStep) {
    KvSim sim;
    std::string slave = sim.start({"--fixed-rate", "19200"});
    ASSERT_FALSE(slave.empty());
    SerialClient host;
    ASSERT_TRUE(host.open(slave));
    EXPECT_EQ(host.exchange("CR\r\n", 4, NoReplyWait), "") << "heard at 9600";
    ASSERT_TRUE(host.set_rate(B19200));
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");
    ASSERT_TRUE(host.break_step());
    ASSERT_TRUE(host.set_rate(B19200));
    EXPECT_EQ(host.exchange("RD DM00000\r\n", 4), "E1\r\n") << "the break closes the bracket";
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(sim.stop(SIGINT), 0);
}

TEST(KvSimOnPty, LinkReplacesOnlyASymlink) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("port");
    { std::ofstream(path) << "keep me\n"; }
    {
        KvSim sim;
        EXPECT_EQ(sim.start({"--link", path}), "");
        EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 1);
    }
    EXPECT_EQ(read_file(path), "keep me\n");

    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/stale", path.c_str()), 0);
    KvSim sim;
    std::string slave = sim.start({"--link", path});
    ASSERT_FALSE(slave.empty());
    char target[256] = {};
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);
    EXPECT_EQ(sim.stop(SIGINT), 0);
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

// Every usage error ends with 2 before a terminal is made; --help and
// --version with 0 and their text.
TEST(KvSimOptions, UsageErrorsExitWithTwoAndVersionWorks) {
    const std::vector<std::vector<std::string>> usage_errors = {
        {"--seed", "-1"},
        {"--seed", "99999999999999999999"},  // above 18446744073709551615: refused, not wrapped
        {"--seed", "abc"},
        {"--bogus"},
        {"--fixed-rate", "600"},  // the break step, never a listening rate
        {"--fixed-rate", "14400"},
        {"--fault-rate", "2000000"},
        {"--fault-kinds", "noise,bogus"},
        {"--error-digits", "1x"},
        {"--memory", "/nonexistent/memory.txt"},
        {"--absent", "DM100-EM100"},
    };
    for (const std::vector<std::string>& args : usage_errors) {
        KvSim sim;
        EXPECT_EQ(sim.start(args), "") << args[0];
        EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
    KvSim version;
    EXPECT_EQ(version.start({"--version"}), "kv-sim " KV_SIM_VERSION);
    EXPECT_EQ(version.wait_exit(milliseconds(3000)), 0);
    KvSim help;
    EXPECT_NE(help.start({"--help"}), "");
    EXPECT_EQ(help.wait_exit(milliseconds(3000)), 0);

    // The largest seed is a seed like any other.
    KvSim largest;
    EXPECT_NE(largest.start({"--seed", "18446744073709551615"}), "");
    EXPECT_EQ(largest.stop(SIGTERM), 0);
}

// The rates a controller's port may be set to below 9600 are served as
// fixed rates too: heard and answered at that rate only.
TEST(KvSimOptions, FixedRateTakesTheStandardRatesBelow9600) {
    const struct {
        const char* rate;
        speed_t speed;
    } rates[] = {{"1200", B1200}, {"1800", B1800}, {"2400", B2400}, {"4800", B4800}};
    for (const auto& r : rates) {
        KvSim sim;
        std::string slave = sim.start({"--fixed-rate", r.rate});
        ASSERT_FALSE(slave.empty()) << r.rate;
        SerialClient host;
        ASSERT_TRUE(host.open(slave));
        EXPECT_EQ(host.exchange("CR\r\n", 4, NoReplyWait), "") << "heard at 9600, fixed at " << r.rate;
        ASSERT_TRUE(host.set_rate(r.speed));
        EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n") << r.rate;
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
}

// Closing kv-sim's terminal (SIGHUP) ends it as SIGINT and SIGTERM do: the
// link is removed and the memory saved, with status 0.
TEST(KvSimSignals, EveryStopSignalRemovesTheLinkAndSavesTheMemory) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        KvSim sim;
        std::string slave = sim.start({"--link", dir.file("port"), "--save", dir.file("saved.txt")});
        ASSERT_FALSE(slave.empty());
        SerialClient host;
        ASSERT_TRUE(host.open(dir.file("port")));
        EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n");
        EXPECT_EQ(host.exchange("WR DM00007 00321\r\n", 4), "OK\r\n");
        EXPECT_EQ(sim.stop(sig), 0) << "signal " << sig;
        struct stat st {};
        EXPECT_NE(::lstat(dir.file("port").c_str(), &st), 0) << "the link outlived kv-sim, signal " << sig;
        EXPECT_NE(read_file(dir.file("saved.txt")).find("DM00007 = 321"), std::string::npos)
            << "signal " << sig;
    }
}

// A link that leads somewhere is someone's: a second kv-sim must not take
// the terminal name away from the first one's hosts.
TEST(KvSimOnPty, LinkToALiveTerminalIsRefused) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("port");
    KvSim first;
    std::string slave = first.start({"--link", path});
    ASSERT_FALSE(slave.empty());
    {
        KvSim second;
        EXPECT_EQ(second.start({"--link", path}), "");
        EXPECT_EQ(second.wait_exit(milliseconds(3000)), 1);
    }
    char target[256] = {};
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave) << "the second kv-sim moved the link";
    SerialClient host;
    ASSERT_TRUE(host.open(path));
    EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n") << "the first kv-sim no longer serves the link";
    EXPECT_EQ(first.stop(SIGTERM), 0);

    // A link to a file that exists is not stale either.
    { std::ofstream(dir.file("file")) << "keep me\n"; }
    ASSERT_EQ(::symlink(dir.file("file").c_str(), path.c_str()), 0);
    KvSim third;
    EXPECT_EQ(third.start({"--link", path}), "");
    EXPECT_EQ(third.wait_exit(milliseconds(3000)), 1);
    std::memset(target, 0, sizeof target);
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), dir.file("file"));
}

// A --save that cannot be written is found before the session starts, and
// checking it leaves an existing file as it was.
TEST(KvSimOptions, SavePathIsCheckedAtStart) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const std::string& unwritable : {dir.file("no-such-folder/saved.txt"), dir.path}) {
        KvSim sim;
        EXPECT_EQ(sim.start({"--save", unwritable}), "") << unwritable;
        EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 1) << unwritable;
    }
    struct stat st {};
    EXPECT_NE(::stat(dir.file("no-such-folder").c_str(), &st), 0);

    { std::ofstream(dir.file("old.txt")) << "DM00001 = 5\n"; }
    KvSim sim;
    ASSERT_NE(sim.start({"--save", dir.file("old.txt")}), "");
    EXPECT_EQ(read_file(dir.file("old.txt")), "DM00001 = 5\n") << "the check changed the file";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    const std::string saved = read_file(dir.file("old.txt"));
    EXPECT_EQ(saved.find("DM00001"), std::string::npos)
        << "the empty memory was not saved over it: " << saved;

    // A new file is not left behind by the check.
    KvSim fresh;
    ASSERT_NE(fresh.start({"--save", dir.file("new.txt")}), "");
    EXPECT_NE(::stat(dir.file("new.txt").c_str(), &st), 0) << "the check left a file";
    EXPECT_EQ(fresh.stop(SIGTERM), 0);
    EXPECT_EQ(::stat(dir.file("new.txt").c_str(), &st), 0);
}

// An injected error reply is logged with the reply it stands in place of.
TEST(KvSimOnPty, LogShowsTheReplyAnErrorFaultReplaced) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    KvSim sim;
    std::string slave = sim.start({"--fault-rate", "1000000", "--fault-kinds", "error", "--error-digits", "2",
                                   "--log", dir.file("frames.log")});
    ASSERT_FALSE(slave.empty());
    SerialClient host;
    ASSERT_TRUE(host.open(slave));
    EXPECT_EQ(host.exchange("CR\r\n", 4), "E2\r\n");
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    const std::string log = read_file(dir.file("frames.log"));
    EXPECT_NE(log.find(" sim>host 9600 \"E2\\r\\n\" fault=error intended=\"CC\\r\\n\""), std::string::npos)
        << log;
}

}  // namespace
