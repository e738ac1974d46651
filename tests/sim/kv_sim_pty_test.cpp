// The real kv-sim program on a real pseudo-terminal, talked to the way a
// serial host does it: through the terminal's own line settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
        if (err_ >= 0) ::close(err_);
    }

    // Starts kv-sim and reads the slave path from its first stdout line;
    // an empty path if none came within the time.
    std::string start(const std::vector<std::string>& args) {
        // A fresh stop for each start: a test may start a second kv-sim.
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
        int pipe_fds[2], err_fds[2];
        if (::pipe(pipe_fds) != 0) return "";
        if (::pipe2(err_fds, O_NONBLOCK) != 0) return "";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            ::dup2(err_fds[1], STDERR_FILENO);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            ::close(err_fds[0]);
            ::close(err_fds[1]);
            if (before_exec) before_exec();
            std::vector<char*> argv{const_cast<char*>(KV_SIM_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KV_SIM_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        ::close(err_fds[1]);
        out_ = pipe_fds[0];
        err_ = err_fds[0];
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

    // What kv-sim has written to stderr so far (a few lines at most: the
    // pipe holds far more).
    std::string errors() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while (err_ >= 0 && (n = ::read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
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

    // Run in the child just before kv-sim is started (a limit to set).
    void (*before_exec)() = nullptr;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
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
    // Reads until `n` bytes came or the time ran out; the size of every
    // read that brought bytes.
    std::vector<size_t> receive_reads(size_t n, milliseconds within = milliseconds(2000)) {
        std::vector<size_t> reads;
        size_t got = 0;
        auto deadline = Clock::now() + within;
        while (got < n && Clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0) continue;
            char buffer[512];
            ssize_t r = ::read(fd_, buffer, std::min(sizeof buffer, n - got));
            if (r > 0) {
                reads.push_back(static_cast<size_t>(r));
                got += static_cast<size_t>(r);
            }
        }
        return reads;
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

// Every usage error ends with 2 before a terminal is made, with kv-sim's
// own words for it: numbers are decimal digits only, and an empty value is
// refused, never taken for 0 or for no setting. --help and --version end
// with 0 and their text.
TEST(KvSimOptions, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    const std::string seeds = "expected a decimal number from 0 to 18446744073709551615";
    const std::string rates = "expected 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not ";
    const std::string microseconds = "expected a decimal number from 0 to 4294967295";
    const std::string modes = "(byte, fifo:N or usb:SIZE:MS)";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--seed", "-1"}, "--seed: " + seeds + ", not \"-1\""},
        // above 18446744073709551615: refused, not wrapped
        {{"--seed", "99999999999999999999"}, "--seed: " + seeds + ", not \"99999999999999999999\""},
        {{"--seed", "abc"}, "--seed: " + seeds + ", not \"abc\""},
        {{"--seed", ""}, "--seed: empty value: " + seeds},
        {{"--seed="}, "--seed: empty value"},
        {{"--seed"}, "--seed: empty value"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--version", "--bogus"}, "unknown option \"--bogus\""},  // not the version, exit 0
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--fixed-rate", "600"}, "--fixed-rate: " + rates + "\"600\""},  // the break step
        {{"--fixed-rate", "14400"}, "--fixed-rate: " + rates + "\"14400\""},
        {{"--fixed-rate", "0x2580"}, "--fixed-rate: " + rates + "\"0x2580\""},  // 9600, in hexadecimal
        {{"--fixed-rate", ""}, "--fixed-rate: " + rates + "\"\""},
        {{"--fault-rate", "2000000"},
         "--fault-rate: expected a decimal number from 0 to 1000000, not \"2000000\""},
        {{"--fault-rate", "0x10"}, "--fault-rate: expected a decimal number from 0 to 1000000, not \"0x10\""},
        {{"--turnaround-us", "+5"}, "--turnaround-us: " + microseconds + ", not \"+5\""},
        {{"--turnaround-us", ""}, "--turnaround-us: empty value: " + microseconds},
        {{"--fault-delay-us", "1e3"}, "--fault-delay-us: " + microseconds + ", not \"1e3\""},
        {{"--fault-delay-us", " 5"}, "--fault-delay-us: " + microseconds + ", not \" 5\""},
        {{"--fault-kinds", "noise,bogus"},
         "--fault-kinds: unknown kind \"bogus\" (leading,drop,truncate,corrupt,extra,delay,error,noise)"},
        {{"--fault-kinds", "noise,,drop"}, "--fault-kinds: empty kind"},
        {{"--error-digits", "1x"}, "--error-digits: expected one or more of the digits 0 to 9"},
        {{"--memory", "/nonexistent/memory.txt"}, "--memory: no such file: /nonexistent/memory.txt"},
        {{"--memory", "/"}, "--memory: a folder, not a file: /"},
        {{"--memory", ""}, "--memory: empty value"},
        {{"--save", ""}, "--save: empty value"},
        {{"--log", ""}, "--log: empty value"},
        {{"--link", ""}, "--link: empty value"},
        {{"--deliver", ""}, "--deliver: empty value " + modes},
        {{"--deliver", "uart"}, "--deliver: unknown mode \"uart\" " + modes},
        {{"--deliver", "fifo:"}, "--deliver: empty trigger level"},
        {{"--deliver", "fifo:0"}, "--deliver: trigger level 0 is out of range (1 to 4096)"},
        {{"--deliver", "usb::16"}, "--deliver: empty packet size"},
        {{"--deliver", "usb:62:0x10"}, "--deliver: latency \"0x10\" is not a decimal number"},
        {{"--deliver", "usb:62:16:1"}, "--deliver: too many parts in \"usb:62:16:1\""},
        {{"--absent", "DM100-EM100"},
         "--absent: expected a device number or a range of one device, such as DM65000-DM65534, not "
         "\"DM100-EM100\""},
        {{"--absent", ""},
         "--absent: expected a device number or a range of one device, such as DM65000-DM65534, not \"\""},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " '" + c.args[1] + "'" : "");
        KvSim sim;
        EXPECT_EQ(sim.start(c.args), "") << shown;
        EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 2) << shown;
        const std::string errors = sim.errors();
        EXPECT_EQ(errors.substr(0, errors.find('\n')), "kv-sim: " + c.message) << shown;
    }
    KvSim version;
    EXPECT_EQ(version.start({"--version"}), "kv-sim " KV_SIM_VERSION);
    EXPECT_EQ(version.wait_exit(milliseconds(3000)), 0);
    KvSim help;
    EXPECT_NE(help.start({"--help"}), "");
    EXPECT_EQ(help.wait_exit(milliseconds(3000)), 0);

    // The edges of the ranges, every form of --deliver, and decimals with
    // leading zeros are values like any other.
    const std::vector<std::vector<std::string>> accepted = {
        {"--seed", "18446744073709551615"},
        {"--fault-rate", "1000000"},
        {"--turnaround-us", "010"},
        {"--deliver", "byte"},
        {"--deliver", "fifo"},
        {"--deliver", "fifo:1"},
        {"--deliver", "usb"},
        {"--deliver", "usb:510"},
        {"--deliver", "usb:62:1"},
    };
    for (const std::vector<std::string>& args : accepted) {
        KvSim sim;
        EXPECT_NE(sim.start(args), "") << args[0] << " " << args[1] << ": " << sim.errors();
        EXPECT_EQ(sim.stop(SIGTERM), 0) << args[0] << " " << args[1];
    }
}

// The reply reaches the host's terminal in the groups of the delivery
// mode, never before the group is due: reads at 9600 of a 31-byte reply
// end only where a group ends (a host that is late takes several at once).
TEST(KvSimOnPty, DeliveryModesHandTheReplyOverInTheirGroups) {
    const struct {
        const char* mode;
        std::vector<size_t> group_ends;  // bytes handed over, counted from the reply's start
    } cases[] = {
        {"fifo:14", {14, 28, 31}},
        {"usb:62:16", {16, 31}},  // 16 bytes arrive within 16 ms of the first, at 9600
        {"usb:8:16", {8, 16, 24, 31}},
    };
    for (const auto& c : cases) {
        KvSim sim;
        std::string slave = sim.start({"--deliver", c.mode});
        ASSERT_FALSE(slave.empty()) << c.mode;
        SerialClient host;
        ASSERT_TRUE(host.open(slave));
        const auto sent = Clock::now();
        EXPECT_EQ(host.exchange("CR\r\n", 4), "CC\r\n") << c.mode;
        if (std::string(c.mode) == "usb:62:16") {
            // Three bytes of the command, 1 ms, the first byte, the latency timer.
            EXPECT_GE(Clock::now() - sent, milliseconds(20)) << "the packet left before its timer ran out";
        }
        ASSERT_TRUE(host.send("RDS DM00100 5\r\n"));
        size_t total = 0;
        for (size_t size : host.receive_reads(31)) {
            total += size;
            EXPECT_NE(std::find(c.group_ends.begin(), c.group_ends.end(), total), c.group_ends.end())
                << c.mode << ": a read ended at byte " << total << ", inside a group";
        }
        EXPECT_EQ(total, 31u) << c.mode;
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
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

// A stop signal that comes the moment kv-sim has printed its terminal, as
// a script's cleanup sends it, ends kv-sim like any other: the signals are
// taken only in its wait, so none falls between its look at the stop flag
// and the wait (under ThreadSanitizer one could be lost there, and kv-sim
// ran on).
TEST(KvSimSignals, AStopSignalRightAfterTheStartEndsItToo) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (int round = 0; round < 10; ++round) {
            KvSim sim;
            ASSERT_NE(sim.start({}), "");
            EXPECT_EQ(sim.stop(sig), 0) << "signal " << sig << ", round " << round;
        }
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
    // A save is a new file renamed into place: a device (/dev/full, which
    // takes nothing) and a folder where no file can be made (/proc) are
    // refused at once, as are a folder and one that is not there.
    const struct {
        std::string path;
        std::string said;
    } unwritable[] = {
        {dir.file("no-such-folder/saved.txt"), "cannot make a file in " + dir.file("no-such-folder")},
        {dir.path, "is a folder, not a file"},
        {"/dev/full", "is not a regular file"},
        {"/proc/version", "cannot make a file in /proc"},
    };
    for (const auto& c : unwritable) {
        KvSim sim;
        EXPECT_EQ(sim.start({"--save", c.path}), "") << c.path;
        EXPECT_EQ(sim.wait_exit(milliseconds(3000)), 1) << c.path;
        const std::string said = sim.errors();
        EXPECT_EQ(said.rfind("kv-sim: --save " + c.path + ": " + c.said, 0), 0u) << said;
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

// A save that fails at the end (here: the file may not grow past 16 bytes,
// as a full disk stops it) is said, ends with 1, and leaves the file that
// was there as it was: the memory goes to a new file, renamed into place
// only when all of it is written.
TEST(KvSimOptions, AFailedSaveIsSaidAndTheOldFileStays) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    { std::ofstream(dir.file("old.txt")) << "DM00001 = 5\n"; }
    const std::string memory = dir.file("memory.txt");
    { std::ofstream(memory) << "DM00100 = 1 2 3 4 5 6 7 8\nDM00200 = 9\n"; }
    KvSim sim;
    sim.before_exec = [] {
        const rlimit small{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    };
    ASSERT_NE(sim.start({"--memory", memory, "--save", dir.file("old.txt")}), "") << sim.errors();
    EXPECT_EQ(sim.stop(SIGINT), 1);
    EXPECT_NE(sim.errors().find("kv-sim: --save " + dir.file("old.txt") +
                                ": cannot write it: File too large (the memory is not saved)"),
              std::string::npos)
        << sim.errors();
    EXPECT_EQ(read_file(dir.file("old.txt")), "DM00001 = 5\n");
    // Nothing is left beside it.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + dir.path + "' | wc -l)\" = 2").c_str()), 0);
}

// A link left by a kv-sim that was killed outright points at a terminal
// that may live on without it: one no process holds is replaced, one a
// process holds is that process's.
TEST(KvSimOnPty, LinkToATerminalNoProcessHoldsIsReplaced) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("port");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    ASSERT_EQ(::symlink(name, path.c_str()), 0);
    {
        // The slave held open (here by this test): not stale.
        KvSim held;
        EXPECT_EQ(held.start({"--link", path}), "");
        EXPECT_EQ(held.wait_exit(milliseconds(3000)), 1);
        EXPECT_NE(held.errors().find("a live terminal"), std::string::npos) << held.errors();
    }
    ::close(slave);
    KvSim sim;
    const std::string own = sim.start({"--link", path});
    ASSERT_FALSE(own.empty()) << sim.errors();
    char target[256] = {};
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), own);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    ::close(master);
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
