// The address text export: a request's device address as a short text.
#include <cstdio>
#include <cstring>

#include "devices/data_type.h"
#include "devices/device_code.h"
#include "display/address_text_formats.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv {
namespace {

// The pool that the formatters draw on; each passes on just the values of its own argument list.
// The name is empty for an unnamed device, whose formats print the index instead.
struct TextValues {
    const char* name;
    int index;
    uint32_t address;
    uint16_t bit;
};

using TextFormatter = int (*)(char*, size_t, const char*, const TextValues&);

// One formatter per argument list, so that every value is passed as the
// type its conversion expects.
int index_address(char* out, size_t size, const char* format, const TextValues& v) {
    // The address is built from three bytes, at most 16777215, so the cast to int keeps its value.
    return std::snprintf(out, size, format, v.index, static_cast<int>(v.address));
}
int index_address_bit(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.index, static_cast<int>(v.address), static_cast<int>(v.bit));
}
int name_address(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.name, static_cast<long>(v.address));
}
int name_address_hex(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.name, static_cast<unsigned long>(v.address));
}
int name_address_bit(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.name, static_cast<long>(v.address), static_cast<long>(v.bit));
}
int name_bit(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.name, static_cast<long>(v.bit));
}
int name_bit_hex(char* out, size_t size, const char* format, const TextValues& v) {
    return std::snprintf(out, size, format, v.name, static_cast<unsigned long>(v.bit));
}

// Indexed by TextArguments.
constexpr TextFormatter formatters[] = {
    index_address,    index_address_bit, name_address, name_address_hex,
    name_address_bit, name_bit,          name_bit_hex,
};
static_assert(sizeof formatters / sizeof formatters[0] == static_cast<size_t>(TextArguments::NameBitHex) + 1,
              "one formatter per argument list");

// The formats are not literals where they are used, so the compiler cannot
// check them against the arguments; this does, once. Conversions are coded
// 'i' int (%d), 'l' long (%ld), 'u' unsigned long (%lx, %lX), 's' string.
constexpr const char* argument_kinds[] = {"ii", "iii", "sl", "su", "sll", "sl", "su"};
// Only the counts are compared, so a new TextArguments value needs its entry at the same position
// in both tables.
static_assert(sizeof argument_kinds / sizeof argument_kinds[0] == sizeof formatters / sizeof formatters[0],
              "one argument list per formatter");

// Takes the text just past the percent sign. Width digits and dots are skipped, so "02ld" reads as
// 'l'. A conversion outside the four kinds, "lld" for example, gives '?', which stands in no
// argument list and so fails the match.
constexpr char conversion_kind(const char* conversion) {
    while ((*conversion >= '0' && *conversion <= '9') || *conversion == '.') {
        ++conversion;
    }
    if (conversion[0] == 'l') {
        return conversion[1] == 'd' ? 'l' : (conversion[1] == 'x' || conversion[1] == 'X') ? 'u' : '?';
    }
    return conversion[0] == 'd' ? 'i' : conversion[0] == 's' ? 's' : '?';
}

// Walks conversions and kinds in step: "%s %ld%02ld" against "sll" uses up all three letters and
// is accepted.
constexpr bool format_takes(const char* format, const char* kinds) {
    size_t taken = 0;
    for (size_t i = 0; format[i] != '\0'; ++i) {
        if (format[i] == '%') {
            // The end of the list is tested first, so one conversion too many is refused without
            // reading beyond it.
            if (kinds[taken] == '\0' || conversion_kind(format + i + 1) != kinds[taken]) {
                return false;
            }
            ++taken;
        }
    }
    // A letter left over is an argument that the format would not print.
    return kinds[taken] == '\0';
}

constexpr bool formats_match_arguments() {
    for (const auto& row : text_formats) {
        for (const TextFormat& entry : row) {
            if (!format_takes(entry.format, argument_kinds[static_cast<size_t>(entry.arguments)])) {
                return false;
            }
        }
    }
    return true;
}
static_assert(formats_match_arguments(), "every address text format takes the arguments passed to it");

constexpr uint16_t DeviceIndexMask = 0x1F;

// The index is the low five bits of the code, so codes 32 apart share one. Code 160 has index 0
// just as 128 does and is therefore named CR-, but it lies past the last bit code and is shown as
// PlainBit.
TextCase text_case(uint16_t code, uint16_t index) {
    if (code < FirstBitDeviceCode) {
        if (index >= NamedWordDevices) {
            return TextCase::UnnamedWord;
        }
        // The whole code is compared, not the index: another word code that shares W's index takes
        // its name but shows a decimal address.
        return code == code_of(DeviceCode::W) ? TextCase::WordHex : TextCase::WordDecimal;
    }
    if (index >= NamedBitDevices) {
        return TextCase::UnnamedBit;
    }
    return code <= LastBitDeviceCode ? bit_device_cases[code - FirstBitDeviceCode] : TextCase::PlainBit;
}

}  // namespace
}  // namespace kv

extern "C" int32_t TranslateIoArg(const IoRequest* request, char* text, uint32_t size) {
    using namespace kv;
    if (size == 0) {
        return 0;  // no room even for the NUL
    }
    const IoArg& arg = *request->io_arg;
    const uint16_t code = arg.device_code;
    const auto index = static_cast<uint16_t>(code & DeviceIndexMask);
    const bool bit_device = code >= FirstBitDeviceCode;
    const TextCase which = text_case(code, index);
    const bool named = which != TextCase::UnnamedWord && which != TextCase::UnnamedBit;
    const TextValues values{named ? (bit_device ? bit_device_names[index] : word_device_names[index]) : "",
                            index, kv1000_io_arg_address(&arg), arg.bit};
    const TextFormat& format =
        text_formats[static_cast<size_t>(which)][request->data_type == value_of(DataType::Bit) ? 0 : 1];

    char working[AddressTextBufferSize] = {};
    const int formatted =
        formatters[static_cast<size_t>(format.arguments)](working, sizeof working, format.format, values);
    size_t length = formatted < 0 ? 0 : std::strlen(working);
    if (length >= size) {
        length = size - 1;
    }
    std::memcpy(text, working, length);
    text[length] = '\0';
    return static_cast<int32_t>(length);
}
