#include "operations/write_command_text.h"

#include <cstdio>

#include "devices/render_device_field.h"

namespace kv {
namespace {

constexpr char Word16Format[] = " %.5d";
// Signed: a value with the top bit set goes out with a minus sign.
constexpr char Value32Format[] = " %.10d";

// Builds the text with every append bounded: the text and its NUL stay
// below out[limit], the CR then takes the NUL's place and the LF lands at
// out[limit] at the latest.
class CommandText {
  public:
    CommandText(char* out, size_t limit) : out_(out), limit_(limit) {}

    bool put_letters(char second) {
        if (limit_ < 3) {
            return false;
        }
        out_[0] = 'W';
        out_[1] = second;
        length_ = 2;
        return true;
    }

    bool put_device(const DeviceRow& row, uint32_t start_address, uint32_t values) {
        const int written = render_device_field(out_ + length_, limit_ - length_, row.code,
                                                FieldColumn::Write, start_address, 0, values);
        return advance(written);
    }

    bool put_value(const char* format, int value) {
        return advance(std::snprintf(out_ + length_, limit_ - length_, format, value));
    }

    uint32_t finish() {
        out_[length_] = '\r';
        out_[length_ + 1] = '\n';
        return static_cast<uint32_t>(length_ + 2);
    }

  private:
    bool advance(int written) {
        if (written < 0 || static_cast<size_t>(written) >= limit_ - length_) {
            return false;
        }
        length_ += static_cast<size_t>(written);
        return true;
    }

    char* out_;
    size_t limit_;
    size_t length_ = 0;
};

// Two's complement on every target the driver is built for.
int as_signed(uint32_t value) {
    return static_cast<int>(static_cast<int32_t>(value));
}

bool put_values(CommandText& text, const DeviceRow& row, uint32_t values, WriteDataReader& data) {
    switch (row.write_value) {
        case WriteValue::Word16:
            for (uint32_t index = 0; index < values; ++index) {
                if (!text.put_value(Word16Format, data.next_word())) {
                    return false;
                }
            }
            return true;
        case WriteValue::Value32:
            for (uint32_t index = 0; index < values; ++index) {
                if (!text.put_value(Value32Format, as_signed(data.next_value32()))) {
                    return false;
                }
            }
            return true;
        case WriteValue::ZdPair:
            // values counts words; the pair k takes words 2k and 2k + 1 of
            // this command, the second only when the command has it.
            for (uint32_t first = 0; first < values; first += 2) {
                const bool has_high_word = first + 1 < values;
                if (!text.put_value(Value32Format, as_signed(data.next_zd_pair(has_high_word)))) {
                    return false;
                }
            }
            return true;
        case WriteValue::None:
            break;
    }
    return false;
}

}  // namespace

uint32_t format_write_command(char* out, size_t size, const DeviceRow& row, uint32_t start_address,
                              uint32_t values, WriteDataReader& data) {
    if (size < 1) {
        return 0;
    }
    CommandText text(out, size - 1);
    if (!text.put_letters(row.write_letter) || !text.put_device(row, start_address, values) ||
        !put_values(text, row, values, data)) {
        return 0;
    }
    return text.finish();
}

}  // namespace kv
