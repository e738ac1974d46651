// A scripted controller on the virtual line: answers the driver's texts from
// a list of expected steps and, for every other text, like a well-behaved
// controller would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {

// What the controller sends back for one text.
struct Reply {
    std::string bytes;      // handed out one per poll, in order
    std::string endless;    // then repeated for ever, until the next text (noise); empty: silence
    uint32_t delay_us = 0;  // after the text has gone out, before the first byte is due

    Reply() = default;
    // Implicit, so that a script can give a plain text.
    Reply(const char* text) : bytes(text) {}
    Reply(std::string text) : bytes(std::move(text)) {}
    static Reply silence() { return Reply(); }
    static Reply noise(std::string pattern, std::string before = {}) {
        Reply reply(std::move(before));
        reply.endless = std::move(pattern);
        return reply;
    }
    static Reply late(std::string text, uint32_t delay_us) {
        Reply reply(std::move(text));
        reply.delay_us = delay_us;
        return reply;
    }
};

class ScriptedController : public Peer {
  public:
    using ReadResponder = std::function<Reply(const std::string& command)>;

    // The next scripted step answers the first text that the controller
    // hears and that equals `sent` (an empty `sent` matches any text). Steps
    // are used in the order given; texts heard before a step's match get the
    // default answer:
    //   "CR\r\n" -> "CC\r\n", "CQ\r\n" -> "CF\r\n",
    //   "SP..." -> "OK\r\n",
    //   "WR...", "WS...", "ST...", "RS..." -> "OK\r\n",
    //   "RD..." -> the read responder's reply (none set: silence),
    //   anything else -> silence.
    void expect(std::string sent, Reply reply);
    void on_read(ReadResponder responder) { read_responder_ = std::move(responder); }
    // Starts sending `reply` unasked, as if a text had just gone out at
    // now_us (for tests of the receiver alone).
    void send_unasked(Reply reply, uint64_t now_us);

    // Hears only texts written at this rate (0: every rate); texts at other
    // rates are lost and get no answer.
    void listen_at(uint32_t baud) { listening_rate_ = baud; }
    // As a controller whose rate follows the line: a break brings it back to
    // 9600, an accepted "SP n" moves it to the digit's rate (0: 9600,
    // 1: 19200, 2: 38400, 3: 57600, 4: 115200) once "OK\r\n" is out.
    void follow_speed_command(bool follow) { follows_speed_ = follow; }
    uint32_t listening_rate() const { return listening_rate_; }

    // Scripted steps that no text matched, as "<sent> -> <reply>".
    std::vector<std::string> unmet() const;
    // Every text the controller heard, and every text lost at another rate.
    const std::vector<std::string>& heard() const { return heard_; }
    const std::vector<std::string>& lost() const { return lost_; }

    void reset();

    // Peer
    void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) override;
    std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) override;
    void on_break(uint64_t now_us) override;

  private:
    struct Step {
        std::string sent;
        Reply reply;
    };

    Reply default_reply(const std::string& text) const;

    std::deque<Step> steps_;
    ReadResponder read_responder_;
    uint32_t listening_rate_ = 0;
    bool follows_speed_ = false;
    std::vector<std::string> heard_;
    std::vector<std::string> lost_;
    Reply pending_;
    size_t next_index_ = 0;
    uint64_t due_us_ = 0;
};

}  // namespace kv::test
