/*
 * Plays the controller's side of a conversation: a text it hears picks a reply, from the front
 * scripted step if that matches or else from fixed defaults, and polls then draw the reply out a
 * byte at a time once its delay has passed. on_write and send_unasked load the one pending reply
 * and next_byte drains it, so two replies never overlap. The listening rate decides which texts
 * are heard at all, and an accepted speed command or a break can move it.
 */
#include "hostlib/virtual/scripted_controller.h"

namespace kv::test {
namespace {

constexpr uint32_t BaseRate = 9600;

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The rate that "SP n" asks for; 0 for a digit the controller does not know.
uint32_t rate_of_speed_text(const std::string& text) {
    constexpr uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    // The digit is taken from index 3, after "SP" and one separator: "SP 2\r\n" gives 38400, while
    // "SP2\r\n" has CR there and gives 0.
    if (text.size() < 4 || text[3] < '0' || text[3] > '4') {
        return 0;
    }
    return rates[text[3] - '0'];
}

}  // namespace

void ScriptedController::expect(std::string sent, Reply reply) {
    steps_.push_back(Step{std::move(sent), std::move(reply)});
}

std::vector<std::string> ScriptedController::unmet() const {
    std::vector<std::string> texts;
    for (const Step& step : steps_) {
        texts.push_back(escape_bytes(step.sent) + " -> " + escape_bytes(step.reply.bytes));
    }
    return texts;
}

void ScriptedController::reset() {
    *this = ScriptedController();
}

Reply ScriptedController::default_reply(const std::string& text) const {
    if (text == "CR\r\n") {
        return Reply("CC\r\n");
    }
    if (text == "CQ\r\n") {
        return Reply("CF\r\n");
    }
    if (starts_with(text, "SP") || starts_with(text, "WR") || starts_with(text, "WS") ||
        starts_with(text, "ST") || starts_with(text, "RS")) {
        return Reply("OK\r\n");
    }
    if (starts_with(text, "RD") && read_responder_) {
        return read_responder_(text);
    }
    return Reply::silence();
}

void ScriptedController::on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) {
    const std::string text(reinterpret_cast<const char*>(data), length);
    // A lost text uses up no step and does not cut off a reply in progress.
    if (listening_rate_ != 0 && baud != listening_rate_) {
        lost_.push_back(text);
        return;
    }
    heard_.push_back(text);
    Reply reply;
    // Only the front step is compared, so a step whose text never comes holds back those behind
    // it.
    if (!steps_.empty() && (steps_.front().sent.empty() || steps_.front().sent == text)) {
        reply = std::move(steps_.front().reply);
        steps_.pop_front();
    } else {
        reply = default_reply(text);
    }
    // Taken before the reply is moved away on the next line.
    const bool accepted = reply.bytes == "OK\r\n";
    send_unasked(std::move(reply), now_us);
    if (follows_speed_ && starts_with(text, "SP") && accepted) {
        if (const uint32_t rate = rate_of_speed_text(text)) {
            listening_rate_ = rate;
        }
    }
}

// A new reply ends whatever the controller was still sending.
void ScriptedController::send_unasked(Reply reply, uint64_t now_us) {
    pending_ = std::move(reply);
    next_index_ = 0;
    due_us_ = now_us + pending_.delay_us;
}

std::optional<uint8_t> ScriptedController::next_byte(uint32_t /*baud*/, uint64_t now_us) {
    if (now_us < due_us_) {
        return std::nullopt;
    }
    if (next_index_ < pending_.bytes.size()) {
        return static_cast<uint8_t>(pending_.bytes[next_index_++]);
    }
    if (!pending_.endless.empty()) {
        // The index runs on past the fixed bytes: with 2 of them and a 3-byte pattern, indexes 2,
        // 3, 4, 5 give pattern positions 0, 1, 2, 0.
        const size_t index = (next_index_++ - pending_.bytes.size()) % pending_.endless.size();
        return static_cast<uint8_t>(pending_.endless[index]);
    }
    return std::nullopt;
}

void ScriptedController::on_break(uint64_t /*now_us*/) {
    if (follows_speed_) {
        listening_rate_ = BaseRate;
    }
}

}  // namespace kv::test
