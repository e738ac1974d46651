#include "tools/kvhost/range_arguments.h"

#include "client/decimal_number.h"
#include "client/device_table.h"
#include "client/request_plan.h"

namespace kvhost {

using namespace kvclient;

AddressParse parse_range_start(const std::string& text, bool contact) {
    AddressParse parsed = parse_address(text, contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok || !contact) {
        return parsed;
    }
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (info == nullptr || info->kind != DeviceKind::Contact) {
        parsed.ok = false;
        parsed.error = "--contact applies to T, C and CTC";
    }
    return parsed;
}

bool parse_count(const std::string& text, uint32_t& count, std::string& error) {
    const DecimalParse parsed = parse_decimal(text, DecimalRange{1, max_request_count, "elements"});
    if (!parsed.ok) {
        error = "COUNT: " + parsed.error;
        return false;
    }
    count = static_cast<uint32_t>(parsed.value);
    return true;
}

}  // namespace kvhost
