// Opening ports: what goes wrong, what the host is told, and the limits of
// the handle table.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "vexon/pelkor_host.h"

namespace kv::test {
namespace {

// Owns a fresh directory under /tmp for the length of a test and removes it with its contents at
// the end. Declare it before whatever uses its paths.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/pelkor-test-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = name;
    }
    ~TempDir() {
        // rm has to list and change the directory, so the owner's rights are put back first,
        // whatever mode a test gave it.
        chmod(path_.c_str(), 0700);
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", path_.c_str());
        }
    }
    const std::string& path() const { return path_; }
    // Creates an empty file, or leaves the content of an existing one alone, and returns its full
    // path. The umask may take bits away from 0666.
    std::string make_file(const std::string& name) const {
        const std::string file = path_ + "/" + name;
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0666);
        close(fd);
        return file;
    }

  private:
    std::string path_;
};

PelkorPortSettings defaults() {
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    return settings;
}

// "process 1234 (name)", as the in-use message names a holder.
std::string process_text(pid_t pid) {
    // Stays empty when the process has gone or its comm file cannot be read; the text then ends in
    // "()".
    std::string name;
    FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (comm != nullptr) {
        char line[64] = "";
        if (std::fgets(line, sizeof line, comm) != nullptr) {
            name = line;
        }
        std::fclose(comm);
    }
    // fgets keeps the newline that ends the comm file, and the expected message has none.
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return "process " + std::to_string(pid) + " (" + name + ")";
}

// Counts the entries of /proc/self/fd. The descriptor that opendir itself holds is included, so
// with only 0, 1 and 2 open the result is 4. Use it only to compare two counts, where that extra
// one cancels out.
int open_descriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        // Leaves out "." and "..", the two entries that are not descriptors.
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count;
}

struct OpenFailure {
    int32_t result;
    std::string text;
};

// Opens a port that must be refused and returns the code together with the error text, which is
// fetched right after the call so that no later call can replace it. The preset 12345 lies outside
// the handle range of 1 to 64, so a handle written on failure cannot go unnoticed.
OpenFailure open_expecting_failure(const std::string& path, const PelkorPortSettings& settings) {
    uint32_t handle = 12345;
    const int32_t result = pelkor_open_port(path.c_str(), &settings, &handle);
    EXPECT_EQ(handle, 12345u) << "a failed open hands out no handle";
    return {result, pelkor_last_error()};
}

TEST(OpenPort, PathsThatNameNoSerialDeviceAreReportedAsSuch) {
    TempDir dir;
    const std::string file = dir.make_file("regular");
    struct Case {
        std::string path;
        std::string text;
    };
    // The second path fails because a regular file stands where a directory is needed, which must
    // read the same as a missing device. /dev/null is a character device, so only a check for a
    // terminal can turn it away.
    const Case cases[] = {
        {dir.path() + "/ttyUSB9", "no such serial device: " + dir.path() + "/ttyUSB9"},
        {file + "/ttyS0", "no such serial device: " + file + "/ttyS0"},
        {"/dev/null", "not a serial device (not a terminal): /dev/null"},
        {file, "not a serial device (not a terminal): " + file},
        {dir.path(), "not a serial device (not a terminal): " + dir.path()},
    };
    // Counted once the directory and file exist, so a difference afterwards can only come from a
    // refused open that kept its descriptor.
    const int descriptors = open_descriptors();
    for (const Case& c : cases) {
        const OpenFailure failure = open_expecting_failure(c.path, defaults());
        EXPECT_EQ(failure.result, PELKOR_NOT_FOUND) << c.path;
        EXPECT_EQ(failure.text, c.text);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(OpenPort, SettingsOutsideTheOfferAreRefusedBeforeTheDeviceIsTouched) {
    PtyPair pty;
    struct Case {
        PelkorPortSettings settings;
        int32_t result;
        const char* named;  // what the text must name
    };
    // Each row breaks one setting and leaves the others valid, so the code and text can only refer
    // to that one. 110 and 230400 are rates that Linux terminals know but the port does not offer.
    // A parity of '\0' cannot be printed as a character, so the text has to give its code.
    constexpr Case cases[] = {
        {{14400, 8, 'E', 1, 0}, PELKOR_BAD_RATE, "baud rate 14400"},
        {{0, 8, 'E', 1, 0}, PELKOR_BAD_RATE, "baud rate 0"},
        {{230400, 8, 'E', 1, 0}, PELKOR_BAD_RATE, "baud rate 230400"},
        {{110, 8, 'E', 1, 0}, PELKOR_BAD_RATE, "baud rate 110"},
        {{9600, 9, 'E', 1, 0}, PELKOR_BAD_SETTINGS, "9 data bits"},
        {{9600, 5, 'E', 1, 0}, PELKOR_BAD_SETTINGS, "5 data bits"},
        {{9600, 8, 'X', 1, 0}, PELKOR_BAD_SETTINGS, "parity 'X'"},
        {{9600, 8, 'e', 1, 0}, PELKOR_BAD_SETTINGS, "parity 'e'"},
        {{9600, 8, '\0', 1, 0}, PELKOR_BAD_SETTINGS, "parity code 0"},
        {{9600, 8, 'E', 0, 0}, PELKOR_BAD_SETTINGS, "0 stop bits"},
        {{9600, 8, 'E', 3, 0}, PELKOR_BAD_SETTINGS, "3 stop bits"},
    };
    // Taken before the first refused open and compared as a whole afterwards, so a change to the
    // speed, a flag or a control character shows.
    const termios before = pty.slave_termios();
    for (const Case& c : cases) {
        const OpenFailure failure = open_expecting_failure(pty.slave_path(), c.settings);
        EXPECT_EQ(failure.result, c.result) << c.settings.baud_rate << " " << int(c.settings.data_bits) << " "
                                            << c.settings.parity << " " << int(c.settings.stop_bits);
        EXPECT_NE(failure.text.find(pty.slave_path()), std::string::npos) << failure.text;
        EXPECT_NE(failure.text.find(c.named), std::string::npos) << failure.text;
    }
    const termios after = pty.slave_termios();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // and nothing was left locked
    uint32_t handle = 0;
    // Valid settings on the same device: this open would fail if a refused one still held the
    // lock.
    const PelkorPortSettings settings = defaults();
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &handle), PELKOR_OK)
        << pelkor_last_error();
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
}

// The open of a path below a directory the caller may not search, as the
// caller or, when that is root, in a child that gave up root first.
OpenFailure open_below_a_closed_directory(const TempDir& dir) {
    const std::string closed = dir.path() + "/closed";
    mkdir(closed.c_str(), 0700);
    const std::string path = closed + "/ttyUSB0";
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0666));
    // Only after the file is in place, since an ordinary user could not create it in a directory
    // of mode 0. The device path therefore exists, and the denied search is what stops the open.
    chmod(closed.c_str(), 0);
    // Root passes permission checks, so only another user can be tested directly; root needs the
    // child below.
    if (geteuid() != 0) {
        return open_expecting_failure(path, defaults());
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group. If either call fails, exit status 2 tells the parent that the test cannot run
        // here.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        uint32_t handle = 0;
        const PelkorPortSettings settings = defaults();
        const int32_t result = pelkor_open_port(path.c_str(), &settings, &handle);
        // The code and the text travel as one string, split again at the first space: "7 some
        // text" becomes 7 and "some text".
        const std::string report = std::to_string(result) + " " + pelkor_last_error();
        const ssize_t ignored = write(pipe_fds[1], report.data(), report.size());
        (void)ignored;
        // _exit ends the child without running destructors, so its copy of the TempDir does not
        // delete the directory the parent still uses.
        _exit(0);
    }
    // As long as the parent holds a write end, the read loop below never sees the end of the pipe.
    close(pipe_fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n = 0;
    // Reads until the child's end closes, and before waitpid, so a child with a long report is not
    // left blocked on a full pipe while the parent waits for it.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, size_t(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        // -1 with no text means that no attempt was made as another user; the caller skips the
        // test on it.
        return {-1, ""};
    }
    const size_t space = report.find(' ');
    return {std::stoi(report.substr(0, space)), report.substr(space + 1)};
}

TEST(OpenPort, APermissionProblemNamesTheDialoutGroup) {
    TempDir dir;
    // mkdtemp creates the directory with mode 0700. Opening it to others lets uid 65534 get as far
    // as "closed", where the denial is meant to happen.
    chmod(dir.path().c_str(), 0755);
    const OpenFailure failure = open_below_a_closed_directory(dir);
    if (failure.result == -1) {
        GTEST_SKIP() << "running as root and this machine does not let the test drop to uid 65534, so no "
                        "permission check can fail here";
    }
    EXPECT_EQ(failure.result, PELKOR_PERMISSION);
    EXPECT_NE(failure.text.find("permission denied opening " + dir.path() + "/closed/ttyUSB0"),
              std::string::npos)
        << failure.text;
    EXPECT_NE(failure.text.find("dialout group"), std::string::npos) << failure.text;
}

TEST(OpenPort, APortIsForOneHostAtATime) {
    PtyPair pty;
    const PelkorPortSettings settings = defaults();
    uint32_t first = 0;
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &first), PELKOR_OK)
        << pelkor_last_error();
    const OpenFailure second = open_expecting_failure(pty.slave_path(), settings);
    EXPECT_EQ(second.result, PELKOR_PERMISSION);
    // The holder is this very process, through its first handle.
    EXPECT_EQ(second.text, "serial device in use by another program: " + pty.slave_path() + " (held by " +
                               process_text(getpid()) + ")");
    // Closing the first handle has to give up the claim on the device, or the open below is
    // refused as well.
    ASSERT_EQ(pelkor_close_port(first), PELKOR_OK);
    uint32_t again = 0;
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &again), PELKOR_OK)
        << pelkor_last_error();
    EXPECT_EQ(pelkor_close_port(again), PELKOR_OK);
}

TEST(OpenPort, TheInUseMessageNamesAnotherProgramThatHoldsTheDevice) {
    PtyPair pty;
    // The child sends one byte once it has tried for the lock. The parent blocks on that byte, so
    // its own open cannot run before the device is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A terminal program that takes the port the usual way.
        const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        const char answer = locked ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // Keeps the descriptor, and with it the lock, until the parent kills the child.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking for good.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    const OpenFailure failure = open_expecting_failure(pty.slave_path(), defaults());
    // Has to be read while the child lives, since its /proc entry goes once it is reaped.
    const std::string holder = process_text(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(failure.result, PELKOR_PERMISSION);
    EXPECT_EQ(failure.text,
              "serial device in use by another program: " + pty.slave_path() + " (held by " + holder + ")");
}

TEST(OpenPort, SixtyFourPortsAtMostEachWithItsOwnSmallHandle) {
    const PelkorPortSettings settings = defaults();
    // Holds the pairs until the test ends; a pair destroyed inside the loop would hang up its
    // port.
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::set<uint32_t> handles;
    for (int i = 0; i < 64; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        uint32_t handle = 0;
        ASSERT_EQ(pelkor_open_port(ptys.back()->slave_path().c_str(), &settings, &handle), PELKOR_OK)
            << i << ": " << pelkor_last_error();
        EXPECT_GE(handle, 1u);
        EXPECT_LE(handle, 64u);
        handles.insert(handle);
    }
    // 64 different handles, each from 1 to 64, mean that every number in the range is in use.
    EXPECT_EQ(handles.size(), 64u);

    PtyPair extra;
    // Counted after the extra pair is made, so its own descriptors do not look like a leak.
    const int descriptors = open_descriptors();
    const OpenFailure full = open_expecting_failure(extra.slave_path(), settings);
    EXPECT_EQ(full.result, PELKOR_NO_HANDLE);
    EXPECT_NE(full.text.find("too many open ports"), std::string::npos) << full.text;
    EXPECT_EQ(open_descriptors(), descriptors);

    // A closed handle is free again, and the refused device was not left locked.
    const uint32_t freed = *handles.begin();
    ASSERT_EQ(pelkor_close_port(freed), PELKOR_OK);
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_port(extra.slave_path().c_str(), &settings, &handle), PELKOR_OK)
        << pelkor_last_error();
    EXPECT_EQ(handle, freed);
    handles.erase(freed);
    // Back in the set, so the loop below closes the reopened port too, and each port once.
    handles.insert(handle);
    for (uint32_t h : handles) {
        EXPECT_EQ(pelkor_close_port(h), PELKOR_OK);
    }
}

// The simulator's memory functions tell a serial port from the simulator.
TEST(OpenPort, TheSimulatorMemoryFunctionsRefuseASerialPort) {
    PtyPair pty;
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &handle), PELKOR_OK)
        << pelkor_last_error();
    EXPECT_EQ(pelkor_simulator_load_memory(handle, "DM00100 = 1\n"), PELKOR_NOT_SIMULATOR);
    EXPECT_NE(std::string(pelkor_last_error()).find("not the built-in simulator"), std::string::npos);
    uint32_t length = 0;
    EXPECT_EQ(pelkor_simulator_save_memory(handle, nullptr, 0, &length), PELKOR_NOT_SIMULATOR);
    // Both refused calls must stop before writing to the line, or the master would have received
    // something.
    EXPECT_EQ(pty.drain_master(20), "") << "nothing reached the device";
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
}

// A simulator takes a handle like any port, from the same table.
TEST(OpenPort, SimulatorsAndSerialPortsShareTheHandleTable) {
    PelkorSimulatorSettings simulator;
    pelkor_default_simulator_settings(&simulator);
    std::set<uint32_t> handles;
    // Opens simulators until the table refuses one, and that refusal has to be PELKOR_NO_HANDLE
    // and not some other failure.
    for (;;) {
        uint32_t handle = 0;
        const int32_t result = pelkor_open_simulator(&simulator, &handle);
        if (result != PELKOR_OK) {
            EXPECT_EQ(result, PELKOR_NO_HANDLE);
            break;
        }
        EXPECT_TRUE(handles.insert(handle).second) << "handle " << handle << " given twice";
        // Ends the test if a 65th handle is given out; without a limit the loop would not stop.
        ASSERT_LE(handles.size(), 64u);
    }
    EXPECT_NE(std::string(pelkor_last_error()).find("too many open ports"), std::string::npos);
    PtyPair pty;
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    uint32_t handle = 0;
    // The table was filled by simulators alone, so the refusal of a serial port shows that both
    // draw on the same 64 places.
    EXPECT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &handle), PELKOR_NO_HANDLE);
    for (uint32_t h : handles) {
        EXPECT_EQ(pelkor_close_port(h), PELKOR_OK);
    }
}

}  // namespace
}  // namespace kv::test
