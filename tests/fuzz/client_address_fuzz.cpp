// The client library's address parser on any text. What must hold for a
// text that parses: the label printed for the address (and for the
// elements after it) parses back to the same address, and prints the same
// again; a text that does not parse says why in one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/address.h"
#include "tests/fuzz/fuzz_input.h"
#include "vexon/kv1000_io_arg.h"

namespace {

bool same(const kvclient::Address& a, const kvclient::Address& b) {
    return a.device_code == b.device_code && a.address == b.address && a.bit == b.bit;
}

void check_label(const kvclient::Address& address, kvclient::TimerView view) {
    const std::string label = kvclient::element_label(address, 0);
    const kvclient::AddressParse again = kvclient::parse_address(label, view);
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(same(again.address, address));
    FUZZ_CHECK(kvclient::element_label(again.address, 0) == label);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto view = (data[0] & 1u) != 0 ? kvclient::TimerView::Contact : kvclient::TimerView::Value;
    const uint32_t index = data[0] >> 1;  // an element further on in the range
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const kvclient::AddressParse parsed = kvclient::parse_address(text, view);
    if (!parsed.ok) {
        FUZZ_CHECK(!parsed.error.empty());
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(parsed.address.address <= KV1000_MAX_ELEMENT_ADDRESS);
    check_label(parsed.address, view);

    // A later element of the range, where it still names an address.
    const kvclient::AddressParse later =
        kvclient::parse_address(kvclient::element_label(parsed.address, index), view);
    if (later.ok) {
        check_label(later.address, view);
    }
    return 0;
}
