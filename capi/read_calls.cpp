// kv_read_unsigned, kv_read_signed, kv_read_int32, kv_read_float,
// kv_read_bits and kv_read_text.
#include <cstring>

#include "capi/guarded.h"
#include "capi/request_views.h"
#include "client/request_runner.h"

namespace {

using namespace kvclient;
using kvcapi::guarded;

// What a read is asked for.
struct ReadAsk {
    const char* address = nullptr;
    uint32_t count = 0;
    Format format = Format::Unsigned;
    TimerView view = TimerView::Value;
    bool bits_only = false;     // kv_read_bits: bit devices and contacts only
    bool contact_only = false;  // contact asked for: T, C and CTC only
    bool counted = true;        // values go into an array of `capacity`
    size_t capacity = 0;
};

// What a read asked for would be: its plan, its values and their width;
// a usage error when it cannot be. Needs no open port.
struct Planned {
    ReadPlan plan;
    uint32_t values = 0;
    unsigned width = 16;
};

int plan_reading(kv_session& s, const ReadAsk& ask, Planned& planned) {
    if (ask.address == nullptr || ask.address[0] == '\0') {
        return s.usage("no address to read");
    }
    const AddressParse parsed = parse_address(ask.address, ask.view);
    if (!parsed.ok) {
        return s.usage(parsed.error);
    }
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (info == nullptr) {
        return s.usage("\"" + std::string(ask.address) + "\" names no device the driver knows");
    }
    if (ask.contact_only && info->kind != DeviceKind::Contact) {
        return s.usage("contact applies to T, C and CTC, not to " + std::string(ask.address));
    }
    if (ask.bits_only && !is_bit_kind(info->kind)) {
        const std::string label = element_label(parsed.address, 0);
        return s.usage(label +
                       " is not a bit: bits are relays, B, the contacts of T, C and CTC, and bits of "
                       "DM, EM and FM words such as " +
                       label + ".0");
    }
    if (PlanResult result = plan_read(parsed.address, ask.count, ask.format, planned.plan); !result.ok) {
        return s.usage(result.error);
    }
    const ReadPlan& plan = planned.plan;
    planned.width = value_width(ask.format, *info);
    planned.values =
        is_bit_kind(info->kind) ? plan.elements : plan.elements / elements_per_value(ask.format, *info);
    return KV_OK;
}

// Plans, checks and runs the read; on success `values` holds what it read,
// each `width` bits wide.
int run_read(kv_session& s, const ReadAsk& ask, std::vector<ShownValue>& values, unsigned& width) {
    s.begin_call();
    if (!s.is_open()) {
        return s.not_open();
    }
    Planned planned;
    if (plan_reading(s, ask, planned) != KV_OK) {
        return s.result;
    }
    if (ask.counted && planned.values > ask.capacity) {
        return s.usage("COUNT " + std::to_string(planned.plan.elements) + " gives " +
                       std::to_string(planned.values) + " value(s), and the array holds " +
                       std::to_string(ask.capacity));
    }
    ReadResult result = run_read_plan(*s.session, planned.plan);
    explain_outcome(result.call.outcome, result.call.trace, kvcapi::request_view(planned.plan, s.connection));
    if (s.finish(result.call.outcome, result.call.trace) != KV_OK) {
        return s.result;
    }
    values = std::move(result.values);
    width = planned.width;
    return KV_OK;
}

int32_t sign_extended(uint32_t raw, unsigned width) {
    if (width >= 32) {
        return static_cast<int32_t>(raw);
    }
    if (width <= 1) {
        return static_cast<int32_t>(raw & 1u);
    }
    const uint32_t sign = 1u << (width - 1);
    const uint32_t value = raw & ((1u << width) - 1u);
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

// Runs a read of typed values and stores each through `store`.
template <typename Value, typename Convert>
int read_into(kv_session* session, ReadAsk ask, Value* values, size_t* stored, Convert convert) {
    if (stored != nullptr) {
        *stored = 0;
    }
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        if (values == nullptr && ask.capacity > 0) {
            session->begin_call();
            return session->usage("the values array is NULL");
        }
        std::vector<ShownValue> shown;
        unsigned width = 0;
        if (run_read(*session, ask, shown, width) != KV_OK) {
            return static_cast<int>(session->result);
        }
        for (size_t index = 0; index < shown.size(); ++index) {
            values[index] = convert(shown[index].raw, width);
        }
        if (stored != nullptr) {
            *stored = shown.size();
        }
        return KV_OK;
    });
}

ReadAsk ask_for(const char* address, uint32_t count, Format format, size_t capacity) {
    ReadAsk ask;
    ask.address = address;
    ask.count = count;
    ask.format = format;
    ask.capacity = capacity;
    return ask;
}

}  // namespace

extern "C" {

int KV_CALL kv_read_unsigned(kv_session* session, const char* address, uint32_t count, uint32_t* values,
                             size_t capacity, size_t* stored) {
    return read_into(session, ask_for(address, count, Format::Unsigned, capacity), values, stored,
                     [](uint32_t raw, unsigned) { return raw; });
}

int KV_CALL kv_read_signed(kv_session* session, const char* address, uint32_t count, int32_t* values,
                           size_t capacity, size_t* stored) {
    return read_into(session, ask_for(address, count, Format::Signed, capacity), values, stored,
                     [](uint32_t raw, unsigned width) { return sign_extended(raw, width); });
}

int KV_CALL kv_read_int32(kv_session* session, const char* address, uint32_t count, int32_t* values,
                          size_t capacity, size_t* stored) {
    return read_into(session, ask_for(address, count, Format::Bits32, capacity), values, stored,
                     [](uint32_t raw, unsigned) { return static_cast<int32_t>(raw); });
}

int KV_CALL kv_read_float(kv_session* session, const char* address, uint32_t count, float* values,
                          size_t capacity, size_t* stored) {
    return read_into(session, ask_for(address, count, Format::Float, capacity), values, stored,
                     [](uint32_t raw, unsigned) {
                         float value;
                         static_assert(sizeof value == sizeof raw, "IEEE 754 single");
                         std::memcpy(&value, &raw, sizeof value);
                         return value;
                     });
}

int KV_CALL kv_read_bits(kv_session* session, const char* address, uint32_t count, uint8_t* bits,
                         size_t capacity, size_t* stored) {
    ReadAsk ask = ask_for(address, count, Format::Unsigned, capacity);
    ask.view = TimerView::Contact;
    ask.bits_only = true;
    return read_into(session, ask, bits, stored,
                     [](uint32_t raw, unsigned) { return static_cast<uint8_t>(raw & 1u); });
}

int KV_CALL kv_read_text(kv_session* session, const char* address, uint32_t count, int format, int contact,
                         const char** text) {
    if (text != nullptr) {
        *text = "";
    }
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        Format chosen = Format::Unsigned;
        if (text == nullptr || !kvcapi::format_of(format, chosen)) {
            session->begin_call();
            return session->usage(text == nullptr
                                      ? "the text pointer is NULL"
                                      : "format " + std::to_string(format) + " is not a kv_format");
        }
        ReadAsk ask = ask_for(address, count, chosen, 0);
        ask.counted = false;
        ask.view = contact != 0 ? TimerView::Contact : TimerView::Value;
        ask.contact_only = contact != 0;
        std::vector<ShownValue> shown;
        unsigned width = 0;
        if (run_read(*session, ask, shown, width) != KV_OK) {
            return static_cast<int>(session->result);
        }
        session->text = kvcapi::value_lines(shown);
        *text = session->text.c_str();
        return KV_OK;
    });
}

int KV_CALL kv_describe(kv_session* session, const char* address, uint32_t count, int format, int contact,
                        uint32_t* width, size_t* values) {
    if (width != nullptr) {
        *width = 0;
    }
    if (values != nullptr) {
        *values = 0;
    }
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        Format chosen = Format::Unsigned;
        if (!kvcapi::format_of(format, chosen)) {
            return session->usage("format " + std::to_string(format) + " is not a kv_format");
        }
        ReadAsk ask = ask_for(address, count, chosen, 0);
        ask.view = contact != 0 ? TimerView::Contact : TimerView::Value;
        ask.contact_only = contact != 0;
        Planned planned;
        if (plan_reading(*session, ask, planned) != KV_OK) {
            return session->result;
        }
        if (width != nullptr) {
            *width = planned.width;
        }
        if (values != nullptr) {
            *values = planned.values;
        }
        return session->succeed();
    });
}

}  // extern "C"
