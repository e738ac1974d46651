/*
 * Starts and drives the processes and TCP clients of a live test on loopback. Broker, Gateway and
 * Subscription each keep a long-running child in pid_, which is -1 while there is none, and send
 * its output to a file in the scratch folder that can be read during and after the run. Starting
 * one again needs a stop, kill or finish first, because start overwrites pid_. The mbpoll and
 * mosquitto helpers instead run a client to its end and turn its output or exit code into a
 * result. RawClient works on a bare socket, and its receive calls share one short polling step.
 */
#include "live_parts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "scratch_dir.h"

namespace kvgate_live {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The longest one run of mbpoll or mosquitto_pub may take; mqtt_take derives its own from the
// caller's limit.
const Milliseconds client_limit{10000};

// O_TRUNC empties the file at each start, so after a restart under the same path a log holds only
// the latest run.
int open_output(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Takes values from standard output alone, while out also gets the error text, where a test can
// look for an exception's message. Lines that do not begin with a bracketed reference are skipped.
MbpollResult parse_mbpoll(const kvpty::RunResult& run) {
    MbpollResult result;
    result.exit_code = run.exit_code;
    result.out = run.out + run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // "[12]: \t345" or "[12]: \t65436 (-100)"
        if (line.size() < 4 || line[0] != '[') continue;
        // For "[12]: \t65436 (-100)" close is 3, so the reference is 12; the value loses its
        // leading blanks and is cut at the next space, which leaves "65436" without the signed
        // reading.
        const size_t close = line.find("]:");
        if (close == std::string::npos) continue;
        const uint32_t reference = static_cast<uint32_t>(std::stoul(line.substr(1, close - 1)));
        std::string value = line.substr(close + 2);
        value.erase(0, value.find_first_not_of(" \t"));
        result.values[reference] = value.substr(0, value.find(' '));
    }
    return result;
}

// The options that reads and writes share. The host is left out because each caller still has to
// add its own arguments around it.
std::vector<std::string> mbpoll_args(uint16_t port, int type, uint32_t first, uint8_t unit) {
    return {"-m",
            "tcp",
            "-p",
            std::to_string(port),
            "-a",
            std::to_string(unit),
            "-0",
            "-t",
            std::to_string(type),
            "-r",
            std::to_string(first),
            "-o",
            "2"};
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
// Nothing reserves the number after the close, so the server under test can bind it.
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Tries every 20 ms against the steady clock, so a change of the system time does not matter. A
// limit of zero gives false without a try.
bool wait_accepting(uint16_t port, Milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port)) return true;
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return false;
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Meant for one call per object, since fd_ is overwritten. True only says that the TCP handshake
// was done: a gateway that refuses the client closes afterwards, which shows in receive and
// closed().
bool RawClient::connect(uint16_t port, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
        // The local port stays 0, so the kernel picks one and several clients can share the same
        // source address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    }
    sockaddr_in address = loopback(port);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise SIGPIPE would end
// the whole test program. A partial send counts as a failure.
bool RawClient::send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawClient::send_and_hang_up(const std::string& bytes, bool close) {
    // Corked, the bytes wait for the end of the stream and leave with it.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    if (!send(bytes)) return false;
    if (!close) return ::shutdown(fd_, SHUT_WR) == 0;
    ::close(fd_);
    // Forgetting the descriptor keeps the destructor from closing a number that may by then belong
    // to another file.
    fd_ = -1;
    closed_ = true;
    return true;
}

// Returns early only when the other side closes, so on a connection that stays open it takes the
// whole limit, even after an answer has come.
std::string RawClient::receive(Milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) take_some(got);
    return got;
}

std::string RawClient::receive_frame(Milliseconds limit) {
    // Whole once it holds the header's six bytes and the length they give.
    const auto whole = [](const std::string& got) {
        // With length bytes 00 05 the frame is whole at 6 + 5 = 11 bytes. The casts to uint8_t
        // keep a byte above 0x7F from becoming negative where char is signed.
        return got.size() >= 6 &&
               got.size() >= 6 + ((static_cast<size_t>(static_cast<uint8_t>(got[4])) << 8) |
                                  static_cast<uint8_t>(got[5]));
    };
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < deadline && !whole(got)) take_some(got);
    return got;
}

// The 20 ms wait lets the calling loops look at their deadline again, so they overrun it by
// little.
void RawClient::take_some(std::string& got) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) return;
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Zero is the other side's orderly end and a negative result an error such as a reset; both
    // count as closed. Bytes gathered earlier stay in got.
    if (n <= 0) {
        closed_ = true;
    } else {
        got.append(buffer, static_cast<size_t>(n));
    }
}

std::string modbus_frame(uint16_t transaction, const std::string& pdu) {
    // The length counts the unit byte too: a PDU of 5 bytes gives length 6 and a frame of 12
    // bytes.
    const size_t length = pdu.size() + 1;
    std::string frame{static_cast<char>(transaction >> 8), static_cast<char>(transaction & 0xFF), 0, 0,
                      static_cast<char>(length >> 8),      static_cast<char>(length & 0xFF),      1};
    return frame + pdu;
}

// A non-empty extra replaces the line that allows anonymous clients, so it must settle access
// itself. The port stays the same over a stop and a new start, so clients can find the broker
// again.
bool Broker::start(const std::string& extra) {
    const std::string config = scratch_ + "/mosquitto.conf";
    // Run as root, mosquitto would become the user "mosquitto", who may not
    // read the test's private folder (its password file).
    const std::string user = ::getuid() == 0 ? "user root\n" : "";
    kvpty::write_file(config, "listener " + std::to_string(port_) + " 127.0.0.1\npersistence false\n" + user +
                                  (extra.empty() ? std::string("allow_anonymous true\n") : extra));
    const int log = open_output(scratch_ + "/mosquitto.log");
    pid_ = kvpty::spawn(MOSQUITTO_PROGRAM, {"-c", config}, log, log);
    ::close(log);
    return pid_ > 0 && wait_accepting(port_, Milliseconds(5000));
}

void Broker::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (kvpty::wait_exit(pid_, Milliseconds(3000)) == kvpty::StillRunning) kvpty::kill_and_reap(pid_);
        pid_ = -1;
    }
}

Gateway::~Gateway() {
    kvpty::kill_and_reap(pid_);
}

// With modbus_port 0 it returns as soon as the process is started. After a time-out the process is
// still held in pid_, so log() and stop() go on working.
bool Gateway::start(const std::string& config, uint16_t modbus_port) {
    const std::string path = scratch_ + "/kvgate.toml";
    kvpty::write_file(path, config);
    const int log = open_output(scratch_ + "/kvgate.log");
    pid_ = kvpty::spawn(KVGATE_PROGRAM, {"--config", path, "--log-level", "debug"}, log, log);
    ::close(log);
    if (pid_ <= 0) return false;
    return modbus_port == 0 || wait_accepting(modbus_port, Milliseconds(5000));
}

// Gives -1 both when no process is held and when SIGTERM did not end it within 10 s and it had to
// be killed, so a test that expects 0 also proves a timely end.
int Gateway::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = kvpty::wait_exit(pid_, Milliseconds(10000));
    if (status == kvpty::StillRunning) {
        kvpty::kill_and_reap(pid_);
        status = -1;
    }
    pid_ = -1;
    return status;
}

void Gateway::kill() {
    kvpty::kill_and_reap(pid_);
    pid_ = -1;
}

bool Gateway::signal(int signal_number) {
    // The check on pid_ matters: kill with -1 would signal every process the user may signal.
    return pid_ > 0 && ::kill(pid_, signal_number) == 0;
}

// waitpid also reaps a child that has ended, so its exit status is gone and a later stop() returns
// -1.
bool Gateway::running() {
    int status = 0;
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string Gateway::log() const {
    return kvpty::read_file(scratch_ + "/kvgate.log");
}

MbpollResult mbpoll_read(const std::string& scratch, uint16_t port, int type, uint32_t first, uint32_t count,
                         uint8_t unit) {
    std::vector<std::string> args = mbpoll_args(port, type, first, unit);
    // The option -1 asks for a single poll; without it mbpoll would repeat until client_limit.
    args.insert(args.end(), {"-c", std::to_string(count), "-1", "127.0.0.1"});
    return parse_mbpoll(kvpty::run(MBPOLL_PROGRAM, args, client_limit, scratch));
}

MbpollResult mbpoll_write(const std::string& scratch, uint16_t port, int type, uint32_t first,
                          const std::vector<std::string>& values, uint8_t unit) {
    std::vector<std::string> args = mbpoll_args(port, type, first, unit);
    args.push_back("127.0.0.1");
    // Ends the options, so that a negative value such as -5 is not taken for one.
    args.push_back("--");
    args.insert(args.end(), values.begin(), values.end());
    return parse_mbpoll(kvpty::run(MBPOLL_PROGRAM, args, client_limit, scratch));
}

std::map<std::string, std::string> mqtt_take(const std::string& scratch, uint16_t port,
                                             const std::string& filter, int count, Milliseconds limit) {
    // mosquitto_sub takes whole seconds, at least 1 here: 2500 ms becomes 2 and 400 ms becomes 1.
    // The run itself gets 2 s more than the limit, so the client normally ends by itself first.
    const std::string seconds = std::to_string(std::max<int64_t>(1, limit.count() / 1000));
    const kvpty::RunResult run = kvpty::run(MOSQUITTO_SUB_PROGRAM,
                                            {"-h", "127.0.0.1", "-p", std::to_string(port), "-t", filter,
                                             "-v", "-C", std::to_string(count), "-W", seconds},
                                            limit + Milliseconds(2000), scratch);
    std::map<std::string, std::string> messages;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // With -v a line is the topic, a space and the payload. Cutting at the first space keeps
        // payloads such as "1234 65436 7" whole; a topic that comes twice keeps its last payload.
        const size_t space = line.find(' ');
        if (space != std::string::npos) messages[line.substr(0, space)] = line.substr(space + 1);
    }
    return messages;
}

bool mqtt_publish(const std::string& scratch, uint16_t port, const std::string& topic,
                  const std::string& payload, bool retain) {
    // At QoS 1 mosquitto_pub waits for the broker's acknowledgement before it ends.
    std::vector<std::string> args{"-h",    "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-m",
                                  payload, "-q",        "1"};
    if (retain) args.push_back("-r");
    return kvpty::run(MOSQUITTO_PUB_PROGRAM, args, client_limit, scratch).exit_code == 0;
}

bool mqtt_publish_lines(const std::string& scratch, uint16_t port, const std::string& topic,
                        const std::string& lines) {
    return kvpty::run(MOSQUITTO_PUB_PROGRAM,
                      {"-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-l", "-q", "1"},
                      client_limit, scratch, &lines)
               .exit_code == 0;
}

Subscription::~Subscription() {
    kvpty::kill_and_reap(pid_);
}

// The output file is named after name_, so subscriptions in one scratch folder need different
// names. True says that the process started, not that the broker took the subscription.
bool Subscription::start(uint16_t port, const std::string& filter, int count, int seconds) {
    const int out = open_output(scratch_ + "/" + name_ + ".out");
    pid_ = kvpty::spawn(MOSQUITTO_SUB_PROGRAM,
                        {"-h", "127.0.0.1", "-p", std::to_string(port), "-t", filter, "-v", "-C",
                         std::to_string(count), "-W", std::to_string(seconds)},
                        out, -1);
    ::close(out);
    // Give it the moment it needs to subscribe before the action follows.
    std::this_thread::sleep_for(Milliseconds(300));
    return pid_ > 0;
}

// Waits at most 15 s, even if start was given more seconds, then returns whatever was written. A
// second call reads the same file again.
std::string Subscription::finish() {
    if (pid_ > 0) {
        if (kvpty::wait_exit(pid_, Milliseconds(15000)) == kvpty::StillRunning) kvpty::kill_and_reap(pid_);
        pid_ = -1;
    }
    return kvpty::read_file(scratch_ + "/" + name_ + ".out");
}

}  // namespace kvgate_live
