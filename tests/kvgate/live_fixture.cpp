/*
 * Provides what the live tests have in common: kv-sim's starting memory with matching tags,
 * judgements on mbpoll results, and a reader for kv-sim's frame log. A test usually starts its
 * gateway from the fixture's file and waits with line_ready() until a Modbus read is answered. It
 * then changes values, through set_and_result() for instance, and carried_out() tells from the log
 * which commands reached the controller.
 */
#include "live_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace kvgate_live {

// The values fit the tags below. 1078530011 is 0x40490FDB, which flow reads as the float
// 3.1415927. DM200 holds 8, which is bit 3 alone, so door (DM200.3) is on.
const char* const seeded_memory = R"(DM00100 = 1234 65436 7
DM00110.D = 1078530011
T0005 = 4242
MR01000.U = 0x0005
DM00200 = 8
)";

std::vector<Tag> tags() {
    return {Tag("level", "DM100").count(3).at(0).writable(), Tag("flow", "DM110").format("float").at(10),
            Tag("timer", "T5").at(20).writable(),
            Tag("pumps", "MR1000").format("bit").count(4).at(0).writable(),
            Tag("door", "DM200.3").format("bit").at(10)};
}

GatewayFile seeded_file(const std::string& port, uint16_t modbus) {
    GatewayFile file(port, modbus);
    file.tags = tags();
    return file;
}

speed_t terminal_speed(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK keeps
    // open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? cfgetospeed(&settings) : 0;
}

bool answered(const MbpollResult& read) {
    return read.exit_code == 0;
}

bool refused_stale(const MbpollResult& read) {
    return read.out.find("Target device failed to respond") != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on behind the match, so overlaps are not counted: "aa" stands twice in
    // "aaaa". `part` must not be empty, or the position would never advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

namespace {

// The first quoted text of a frame log line after `from`, with the
// escaped CR LF at its end taken off.
std::string quoted_after(const std::string& line, size_t from) {
    const size_t open = line.find('"', from);
    const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    if (close == std::string::npos) return std::string();
    std::string text = line.substr(open + 1, close - open - 1);
    // The log spells the line end as four characters, backslash r backslash n, so four are cut and
    // not two.
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\r\\n") == 0) text.resize(text.size() - 4);
    return text;
}

}  // namespace

std::vector<std::string> carried_out(const std::string& frames) {
    std::vector<std::string> commands;
    std::istringstream lines(frames);
    std::string command;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" host>sim ") != std::string::npos) {
            command = quoted_after(line, line.find(" host>sim "));
            continue;
        }
        const size_t sent = line.find(" sim>host ");
        if (sent == std::string::npos || command.empty()) continue;
        const size_t intended = line.find(" intended=");
        // Where the log gives an intended reply, that one counts, since it tells what the
        // controller did even if the line spoiled the answer. A command whose log line carries
        // intended="OK\r\n" is therefore listed, unless that line also says fault=error.
        const std::string reply = quoted_after(line, intended != std::string::npos ? intended : sent);
        if (line.find(" fault=error") == std::string::npos && reply == "OK") commands.push_back(command);
        // Clearing the command ties it to one reply: a further sim>host line is skipped until the
        // host sends again.
        command.clear();
    }
    return commands;
}

std::string KvgateLive::set_and_result(uint16_t broker_port, const std::string& tag,
                                       const std::string& payload) {
    std::string got;
    for (int attempt = 0; attempt < 4 && got.empty(); ++attempt) {
        // The subscription is up before the set is published, because a result sent earlier would
        // be lost. The attempt's number keeps the names of the tries apart; if all four see
        // nothing, the result is an empty string.
        Subscription result(scratch_.path(), "result" + std::to_string(attempt));
        if (!result.start(broker_port, "plant/kv1/" + tag + "/result", 1, 5)) break;
        mqtt_publish(scratch_.path(), broker_port, "plant/kv1/" + tag + "/set", payload);
        got = result.finish();
    }
    return got;
}

bool KvgateLive::line_ready() {
    MbpollResult read;
    return read_until(scratch_.path(), modbus_, answered, kvpty::Milliseconds(15000), read);
}

}  // namespace kvgate_live
