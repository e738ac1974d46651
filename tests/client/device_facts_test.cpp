// The client's device table held against the devices it describes: the
// driver module that the build ships, loaded through the client's module
// loader as every program loads it (its catalogues, its address text, and
// which codes each operation takes), the simulator's memory (the ranges),
// and the driver's command fields (the digits a number gets on the line).
// A fact that changes on one side fails here until the table follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "client/address.h"
#include "client/catalogue.h"
#include "client/device_table.h"
#include "client/module_loader.h"
#include "client/request_plan.h"
#include "devices/device_table.h"
#include "devices/render_device_field.h"
#include "sim/device_table.h"
#include "vexon/kv1000_codes.h"
#include "vexon/kv1000_io_arg.h"

namespace kvclient {
namespace {

// The packing is a constant expression: tables and checks can use it.
constexpr uint32_t packed_and_unpacked(uint32_t address) {
    IoArg arg{};
    kv1000_set_io_arg_address(&arg, address);
    return kv1000_io_arg_address(&arg);
}
static_assert(packed_and_unpacked(0x123456) == 0x123456 && packed_and_unpacked(0x1FFFFFF) == 0xFFFFFF);

std::string code_name(const DeviceInfo& device) {
    return std::string(device.mnemonic) + " (" + std::to_string(device.code) + ")";
}

// The address of number `number` of a device (in the unit its range
// counts), at bit `bit` of the word where the device has bits in words.
Address address_at(const DeviceInfo& device, uint32_t number, uint16_t bit) {
    switch (device.kind) {
        case DeviceKind::Contact:
            return Address{device.code, 0, static_cast<uint16_t>(number)};
        case DeviceKind::RelayBit:
            if (device.hex_number) {
                return Address{device.code, number / 16, static_cast<uint16_t>(number % 16)};
            }
            return Address{device.code, number, bit};
        case DeviceKind::WordBit:
            return Address{device.code, number, bit};
        default:
            return Address{device.code, number, 0};
    }
}

class LoadedModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The host library first, so that the module binds to that copy.
        host_loaded = load_host_library(std::string(), host);
        if (host_loaded.ok) {
            driver_loaded = load_driver_module(std::string(), driver);
        }
    }
    void SetUp() override {
        ASSERT_TRUE(host_loaded.ok) << host_loaded.error;
        ASSERT_TRUE(driver_loaded.ok) << driver_loaded.error;
    }

    static std::string translate(const Address& address, uint8_t data_type) {
        IoArg io_arg{};
        io_arg.device_code = address.device_code;
        kv1000_set_io_arg_address(&io_arg, address.address);
        io_arg.bit = address.bit;
        IoRequest request{};
        request.io_arg = &io_arg;
        request.data_type = data_type;
        char text[100] = {};
        const int32_t length = driver.TranslateIoArg(&request, text, sizeof text);
        EXPECT_EQ(length, static_cast<int32_t>(std::string(text).size()));
        return text;
    }

    // The status of one call on port handle 0, which the host library
    // never hands out: a request the driver takes fails at its first port
    // call, one it refuses fails before any. Nothing reaches a line.
    enum class Call : uint8_t { Read, Write, Force };
    static uint8_t status_of(Call call, const Address& address, uint8_t data_type, uint16_t count) {
        IoArg io_arg{};
        io_arg.tag = 0x3C;
        io_arg.device_code = address.device_code;
        kv1000_set_io_arg_address(&io_arg, address.address);
        io_arg.bit = address.bit;
        uint8_t data[64] = {1};
        IoRequest request{};
        request.io_arg = &io_arg;
        request.data_type = data_type;
        request.count = count;
        request.data = data;
        request.timeout_ms = 10;
        request.retry_limit = 1;
        StatusReply status{0xEE, 0xEE};
        const int32_t done = call == Call::Read    ? driver.read_command(0, &request, &status)
                             : call == Call::Write ? driver.write_command(0, &request, &status)
                                                   : driver.force_command(0, &request, &status);
        EXPECT_EQ(done, 0) << "a request on no port cannot be carried out";
        EXPECT_EQ(status.tag, 0x3C);
        return status.code;
    }

    static HostApi host;
    static DriverApi driver;
    static LoadResult host_loaded;
    static LoadResult driver_loaded;
};

HostApi LoadedModule::host;
DriverApi LoadedModule::driver;
LoadResult LoadedModule::host_loaded;
LoadResult LoadedModule::driver_loaded;

TEST_F(LoadedModule, IsTheBuildsOwnModule) {
#ifndef _WIN32
    // Taken from lib/ beside the test's bin/, as kvhost takes it.
    EXPECT_EQ(driver.path.rfind(default_library_dir(), 0), 0u) << driver.path;
    EXPECT_EQ(host.path.rfind(default_library_dir(), 0), 0u) << host.path;
#endif
    EXPECT_NE(driver.path.find("vexon_Keyence_KV1000"), std::string::npos) << driver.path;
}

TEST_F(LoadedModule, CataloguesListTheCataloguedDevicesWithTheirWidthAndAddressing) {
    const Catalogue words = read_catalogue(driver.GetWordDeviceTableLength(), driver.GetWordDeviceTable());
    const Catalogue bits = read_catalogue(driver.GetBitDeviceTableLength(), driver.GetBitDeviceTable());
    ASSERT_TRUE(words.problem.empty()) << words.problem;
    ASSERT_TRUE(bits.problem.empty()) << bits.problem;

    std::set<uint16_t> listed;
    for (const auto& [catalogue, bit_catalogue] : {std::pair{&words, false}, std::pair{&bits, true}}) {
        for (const CatalogueEntry& entry : catalogue->entries) {
            const DeviceInfo* device = find_device(entry.code);
            ASSERT_NE(device, nullptr) << "the driver lists code " << int{entry.code};
            SCOPED_TRACE(code_name(*device));
            EXPECT_TRUE(device->catalogued);
            EXPECT_EQ(is_bit_kind(device->kind), bit_catalogue);
            // Byte 3: the width in 16-bit words, or 16 for bits in words and
            // 0 for contacts numbered straight through.
            const unsigned third = bit_catalogue ? (device->kind == DeviceKind::Contact ? 0u : 16u)
                                                 : element_bits(device->kind) / 16u;
            EXPECT_EQ(entry.third, third);
            EXPECT_TRUE(listed.insert(entry.code).second) << "listed twice";
        }
    }
    for (const DeviceInfo& device : device_table) {
        EXPECT_EQ(listed.count(device.code) == 1, device.catalogued) << code_name(device);
    }
}

TEST_F(LoadedModule, ListsAsManyOptimisationParametersAsDevicesShows) {
    for (uint8_t index = 0; index < optimise_table_entries; ++index) {
        EXPECT_NE(driver.GetOptimizeTable(index), 0) << "index " << int{index};
    }
    // This module answers 0 past its table.
    EXPECT_EQ(driver.GetOptimizeTable(optimise_table_entries), 0);
}

// What the driver's address text says of an address, from the table's
// mnemonic, kind and number base: words "DM- [100]" (W in upper-case
// hexadecimal); a bit asked for as a bit "MR- 1203", "DM- 1003", "T- 5",
// B by its bit digit in lower-case hexadecimal; a bit device asked for in
// words shows its word, or the contact number, in brackets.
std::string expected_text(const DeviceInfo& device, const Address& address, bool as_bit) {
    const std::string name = std::string(device.mnemonic) + "-";
    char text[64];
    const unsigned long word = address.address;
    const unsigned long bit = address.bit;
    switch (device.kind) {
        case DeviceKind::Word16:
        case DeviceKind::Word32:
        case DeviceKind::RelayWord:
            std::snprintf(text, sizeof text, device.hex_number ? "%s [%lX]" : "%s [%lu]", name.c_str(), word);
            break;
        case DeviceKind::RelayBit:
            if (device.hex_number) {
                std::snprintf(text, sizeof text, as_bit ? "%s %lx" : "%s [%lx]", name.c_str(), bit);
            } else if (as_bit) {
                std::snprintf(text, sizeof text, "%s %lu%02lu", name.c_str(), word, bit);
            } else {
                std::snprintf(text, sizeof text, "%s [%lu]", name.c_str(), word);
            }
            break;
        case DeviceKind::WordBit:
            std::snprintf(text, sizeof text, as_bit ? "%s %lu%lu" : "%s [%lu]", name.c_str(), word, bit);
            break;
        case DeviceKind::Contact:
            std::snprintf(text, sizeof text, as_bit ? "%s %lu" : "%s [%lu]", name.c_str(), bit);
            break;
    }
    return text;
}

TEST_F(LoadedModule, AddressTextNamesEveryDeviceAsTheTableDoes) {
    for (const DeviceInfo& device : device_table) {
        SCOPED_TRACE(code_name(device));
        for (const uint32_t number : {device.first, (device.first + device.last) / 2 + 1, device.last}) {
            const Address address = address_at(device, number, 11);
            for (const uint8_t data_type : {uint8_t{KV1000_DATA_TYPE_BIT}, uint8_t{KV1000_DATA_TYPE_WORD}}) {
                const bool as_bit = data_type == KV1000_DATA_TYPE_BIT && is_bit_kind(device.kind);
                EXPECT_EQ(translate(address, data_type), expected_text(device, address, as_bit))
                    << element_label(address, 0) << ", data type " << int{data_type};
            }
        }
    }
}

TEST_F(LoadedModule, TakesExactlyTheTablesCodesForEachOperation) {
    for (const DeviceInfo& device : device_table) {
        SCOPED_TRACE(code_name(device));
        const Address address = address_at(device, device.first, 0);
        ReadPlan read;
        ASSERT_TRUE(plan_read(address, 1, Format::Unsigned, read).ok);
        EXPECT_EQ(status_of(Call::Read, address, read.data_type, read.count), KV1000_STATUS_PORT_FAILED);

        WritePlan write;
        const bool write_planned = plan_write(address, {"1"}, Format::Unsigned, write).ok;
        EXPECT_EQ(write_planned, device.writable);
        const uint8_t write_type = write_planned ? write.data_type : uint8_t{KV1000_DATA_TYPE_WORD};
        EXPECT_EQ(status_of(Call::Write, address, write_type, 1),
                  (device.writable ? KV1000_STATUS_PORT_FAILED : KV1000_STATUS_REQUEST_REJECTED) |
                      KV1000_STATUS_WRITE_FORCE_FLAG);

        ForcePlan force;
        EXPECT_EQ(plan_force(address, true, force).ok, device.forcible);
        EXPECT_EQ(status_of(Call::Force, address, KV1000_DATA_TYPE_BIT, 1),
                  (device.forcible ? KV1000_STATUS_PORT_FAILED : KV1000_STATUS_REQUEST_REJECTED) |
                      KV1000_STATUS_WRITE_FORCE_FLAG);
    }
    // Every other code is refused before the port, by every operation.
    uint32_t others = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (find_device(static_cast<uint16_t>(code)) != nullptr) {
            continue;
        }
        const Address address{static_cast<uint16_t>(code), 0, 0};
        ASSERT_EQ(status_of(Call::Read, address, KV1000_DATA_TYPE_WORD, 1), KV1000_STATUS_REQUEST_REJECTED)
            << "code " << code;
        ASSERT_EQ(status_of(Call::Force, address, KV1000_DATA_TYPE_BIT, 1),
                  KV1000_STATUS_REQUEST_REJECTED | KV1000_STATUS_WRITE_FORCE_FLAG)
            << "code " << code;
        ++others;
    }
    EXPECT_EQ(others + device_count, 0x10000u);
}

// The simulator holds the memory of the controller the table describes:
// each device's numbers run over the same range there.
TEST(DeviceRanges, AreTheSimulatorsRanges) {
    for (const DeviceInfo& device : device_table) {
        SCOPED_TRACE(code_name(device));
        // Set values and ZD live in the memory of the device they are named after.
        const std::string_view name = device.file.mnemonic.empty() ? device.mnemonic : device.file.mnemonic;
        size_t length = 0;
        const kv::sim::DeviceInfo* simulated = kv::sim::match_mnemonic(name, &length);
        ASSERT_NE(simulated, nullptr);
        ASSERT_EQ(length, name.size()) << "the simulator has no " << name;
        EXPECT_EQ(device.first, simulated->first);
        EXPECT_EQ(device.last, simulated->last);
    }
}

// The driver writes a device's number with a least number of digits (DM
// five, T four, W four hexadecimal); across the whole range the number
// must never need more, or the controller would read another element.
TEST(DeviceRanges, FitTheDriversCommandFields) {
    for (const DeviceInfo& device : device_table) {
        SCOPED_TRACE(code_name(device));
        ASSERT_NE(kv::find_device(device.code), nullptr);
        const Address first = address_at(device, device.first, 0);
        const Address last = address_at(device, device.last, 15);
        for (const kv::FieldColumn column :
             {kv::FieldColumn::Read, kv::FieldColumn::Write, kv::FieldColumn::Force}) {
            // A plain number ("AT%llu") takes the digits it needs.
            const char* format = kv::find_device(device.code)->field(column).format;
            if (format != nullptr && std::string_view(format).find("%.") == std::string_view::npos) {
                continue;
            }
            char low[64];
            char high[64];
            const int low_length =
                kv::render_device_field(low, sizeof low, device.code, column, first.address, first.bit, 1);
            const int high_length =
                kv::render_device_field(high, sizeof high, device.code, column, last.address, last.bit, 1);
            ASSERT_EQ(low_length < 0, high_length < 0);
            EXPECT_EQ(high_length, low_length) << low << " and " << high;
        }
    }
}

// Addresses past a device's last number still parse (the driver and the
// controller answer for them); the table tells which are beyond it.
struct RangeCase {
    const char* text;
    TimerView view;
    bool in_range;
};

const RangeCase range_cases[] = {
    {"DM65534", TimerView::Value, true},    {"DM65535", TimerView::Value, false},
    {"DM70000", TimerView::Value, false},   {"T3999", TimerView::Value, true},
    {"T4000", TimerView::Value, false},     {"T4000", TimerView::Contact, false},
    {"PT3999", TimerView::Value, true},     {"W3FFF", TimerView::Value, true},
    {"W4000", TimerView::Value, false},     {"Z0", TimerView::Value, false},
    {"Z12", TimerView::Value, true},        {"ZD13", TimerView::Value, false},
    {"CR7915", TimerView::Value, true},     {"CR8000", TimerView::Value, false},
    {"CR7900.U", TimerView::Value, true},   {"R60000.U", TimerView::Value, false},
    {"B3FFF", TimerView::Value, true},      {"B4000", TimerView::Value, false},
    {"FM32767.15", TimerView::Value, true}, {"FM32768.0", TimerView::Value, false},
    {"CTC3", TimerView::Contact, true},     {"CTC4", TimerView::Contact, false},
};

TEST(DeviceRanges, TellWhichAddressesLieBeyondTheDevice) {
    for (const RangeCase& c : range_cases) {
        SCOPED_TRACE(c.text);
        const AddressParse parsed = parse_address(c.text, c.view);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        const DeviceInfo* device = find_device(parsed.address.device_code);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(in_range(*device, parsed.address.address, parsed.address.bit), c.in_range);
    }
}

}  // namespace
}  // namespace kvclient
