// kvhost devices: the driver's word and bit device catalogues, the devices
// kvhost reads, writes or forces that they leave out, and the driver's
// optimisation table.
#include <cstdio>

#include "client/catalogue.h"
#include "client/device_table.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/commands/library_command.h"
#include "tools/kvhost/output.h"

namespace kvhost {

using namespace kvclient;

namespace {

// The driver's own text for the device at address 0 ("DM- [0]"), if it gives one.
std::string driver_text(const DriverApi& driver, uint8_t code, bool bit_device) {
    IoArg io_arg{};
    io_arg.device_code = code;
    IoRequest request{};
    request.io_arg = &io_arg;
    request.data_type = bit_device ? 1 : 2;
    char text[100] = {};
    driver.TranslateIoArg(&request, text, sizeof text);
    text[sizeof text - 1] = '\0';
    return text;
}

struct Described {
    std::string mnemonic;
    std::string description;
};

Described describe(uint8_t code) {
    const DeviceInfo* info = find_device(code);
    if (info == nullptr) {
        return Described{"?", "not known to kvhost"};
    }
    return Described{std::string(info->mnemonic), std::string(info->description)};
}

std::string third_byte_meaning(uint8_t third, bool bit_device) {
    if (!bit_device) {
        return third == 1 ? "16-bit" : third == 2 ? "32-bit" : "width " + std::to_string(third);
    }
    return third == 16 ? "word and bit" : third == 0 ? "plain number" : "byte 3 = " + std::to_string(third);
}

nlohmann::json catalogue_json(const DriverApi& driver, const Catalogue& catalogue, bool bit_device) {
    nlohmann::json list = nlohmann::json::array();
    for (const CatalogueEntry& entry : catalogue.entries) {
        const Described described = describe(entry.code);
        list.push_back({{"code", entry.code},
                        {"device", described.mnemonic},
                        {"driver_text", driver_text(driver, entry.code, bit_device)},
                        {"byte2", entry.second},
                        {"byte3", entry.third},
                        {"meaning", described.description}});
    }
    return list;
}

std::string catalogue_text(const DriverApi& driver, const Catalogue& catalogue, bool bit_device) {
    if (!catalogue.problem.empty()) {
        return "  (not shown: " + catalogue.problem + ")\n";
    }
    if (catalogue.entries.empty()) {
        return "  (the driver lists none)\n";
    }
    std::vector<std::vector<std::string>> rows = {
        {"code", "device", "driver text", "byte 2", "byte 3", "addressing", "meaning"}};
    for (const CatalogueEntry& entry : catalogue.entries) {
        const Described described = describe(entry.code);
        rows.push_back({std::to_string(entry.code), described.mnemonic,
                        driver_text(driver, entry.code, bit_device), std::to_string(entry.second),
                        std::to_string(entry.third), third_byte_meaning(entry.third, bit_device),
                        described.description});
    }
    return indent(render_columns(rows, {Align::Right, Align::Left, Align::Left, Align::Right, Align::Right}),
                  "  ");
}

// The devices kvhost takes that neither catalogue of the driver lists (the
// driver reads and writes them all the same: ZF, the relays as words, B).
std::vector<const DeviceInfo*> uncatalogued(const Catalogue& words, const Catalogue& bits) {
    std::vector<const DeviceInfo*> devices;
    for (const DeviceInfo& info : device_table) {
        bool listed = false;
        for (const Catalogue* catalogue : {&words, &bits}) {
            for (const CatalogueEntry& entry : catalogue->entries) {
                listed = listed || entry.code == info.code;
            }
        }
        if (!listed) {
            devices.push_back(&info);
        }
    }
    return devices;
}

// "read, write" ...: what kvhost does with the device.
std::string operations(const DeviceInfo& info) {
    std::string text;
    for (const auto& [can, name] : {std::pair{info.readable, "read"}, std::pair{info.writable, "write"},
                                    std::pair{info.forcible, "force"}}) {
        if (can) {
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text;
}

// How an engineer writes it: the device's example, else its first address.
std::string written_as(const DeviceInfo& info) {
    if (!info.example.empty()) {
        return std::string(info.example);
    }
    return element_label(Address{info.code, info.kind == DeviceKind::Contact ? 0 : info.first,
                                 static_cast<uint16_t>(info.kind == DeviceKind::Contact ? info.first : 0)},
                         0);
}

nlohmann::json uncatalogued_json(const std::vector<const DeviceInfo*>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const DeviceInfo* info : devices) {
        list.push_back({{"code", info->code},
                        {"device", std::string(info->mnemonic)},
                        {"written_as", written_as(*info)},
                        {"operations", operations(*info)},
                        {"meaning", std::string(info->description)}});
    }
    return list;
}

std::string uncatalogued_text(const std::vector<const DeviceInfo*>& devices) {
    std::vector<std::vector<std::string>> rows = {{"code", "device", "written as", "kvhost can", "meaning"}};
    for (const DeviceInfo* info : devices) {
        rows.push_back({std::to_string(info->code), std::string(info->mnemonic), written_as(*info),
                        operations(*info), std::string(info->description)});
    }
    return indent(render_columns(rows, {Align::Right}), "  ");
}

class DevicesCommand : public LibraryCommand {
  public:
    std::string_view name() const override { return "devices"; }
    std::string_view summary() const override {
        return "List the driver's device catalogues, the devices it takes beyond them, and its optimisation "
               "table";
    }
    std::string_view json_help() const override { return "Print the catalogues as JSON"; }
    int run(CommandOutput& output) override;
};

int DevicesCommand::run(CommandOutput& output) {
    DriverApi driver;
    Failure failure;
    if (!load_driver_only(module_path(), hostlib_path(), driver, failure)) {
        return output.fail(failure);
    }
    const Catalogue words = read_catalogue(driver.GetWordDeviceTableLength(), driver.GetWordDeviceTable());
    const Catalogue bits = read_catalogue(driver.GetBitDeviceTableLength(), driver.GetBitDeviceTable());
    std::vector<uint8_t> optimise;
    for (uint8_t index = 0; index < optimise_table_entries; ++index) {
        optimise.push_back(driver.GetOptimizeTable(index));
    }

    // Every device kvhost reads, writes or forces is listed: those the
    // driver's catalogues leave out after them.
    const std::vector<const DeviceInfo*> others = uncatalogued(words, bits);
    if (output.json()) {
        nlohmann::json document = {
            {"command", "devices"},
            {"ok", true},
            {"module", driver.path},
            {"word_devices", catalogue_json(driver, words, false)},
            {"bit_devices", catalogue_json(driver, bits, true)},
            {"optimise_table", optimise},
            {"other_devices", uncatalogued_json(others)},
        };
        if (!words.problem.empty()) {
            document["word_devices_problem"] = words.problem;
        }
        if (!bits.problem.empty()) {
            document["bit_devices_problem"] = bits.problem;
        }
        return output.emit(document, ExitSuccess);
    }
    std::printf("Word devices (%zu):\n%s\n", words.entries.size(),
                catalogue_text(driver, words, false).c_str());
    std::printf("Bit devices (%zu):\n%s\n", bits.entries.size(), catalogue_text(driver, bits, true).c_str());
    if (!others.empty()) {
        std::printf("Devices the driver takes that its catalogues do not list (%zu):\n%s\n", others.size(),
                    uncatalogued_text(others).c_str());
    }
    std::vector<std::vector<std::string>> rows = {{"index"}, {"value"}};
    for (uint8_t index = 0; index < optimise_table_entries; ++index) {
        rows[0].push_back(std::to_string(index));
        rows[1].push_back(std::to_string(optimise[index]));
    }
    std::printf("Optimisation table:\n%s", render_columns(rows, {Align::Left, Align::Right, Align::Right,
                                                                 Align::Right, Align::Right, Align::Right})
                                               .c_str());
    return ExitSuccess;
}

}  // namespace

std::unique_ptr<Command> make_devices_command() {
    return std::make_unique<DevicesCommand>();
}

}  // namespace kvhost
