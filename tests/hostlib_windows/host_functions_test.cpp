// The port table and the host functions around it: handles, dispatch to
// the port behind a handle, unknown handles, and the host-side functions'
// refusals with their last-error texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlib/windows/port_table.h"
#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace {

// Records what reaches it; answers with set results.
class RecordingPort final : public pelkor::PortBackend {
  public:
    // The counter belongs to the test and must outlive the port, since the destructor adds to it.
    // Tests that don't care about lifetime leave it null.
    explicit RecordingPort(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingPort() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    int32_t get_config(CommConfig& config) override {
        calls.push_back("get_config");
        config = stored;
        return 0;
    }
    int32_t set_config(const CommConfig& config) override {
        calls.push_back("set_config " + std::to_string(config.baud_rate));
        stored = config;
        return 0;
    }
    void send_break() override { calls.push_back("send_break"); }
    int32_t write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override {
        // Built from pointer and length, so the data needs no terminating zero.
        calls.push_back("write " + std::string(static_cast<const char*>(data), length) + " " +
                        std::to_string(timeout_ms));
        // One less than asked for, with a result that is neither 0 nor the length: a host function
        // that made up its own count or result would be noticed. For 4 bytes the caller must see 3
        // and 1460. The length must be at least 1, or the subtraction wraps.
        written = length - 1;
        return 1460;
    }
    int32_t read(void* data, uint32_t size, uint32_t& received) override {
        calls.push_back("read " + std::to_string(size));
        // Stores one byte without looking at the size, so callers must offer room for at least
        // one.
        static_cast<char*>(data)[0] = 'C';
        received = 1;
        return 0;
    }
    int32_t flush(int32_t selector) override {
        calls.push_back("flush " + std::to_string(selector));
        return 0;
    }
    // Leaves no entry in the call list, unlike the other overrides, so asking for the condition
    // does not disturb a comparison of the recorded calls.
    int32_t condition(uint32_t& reopened) override {
        reopened = reopened_count;
        return condition_result;
    }
    void close() override { calls.push_back("close"); }

    std::vector<std::string> calls;
    CommConfig stored{8, 'E', 9600, 1, 0, 0, 0};
    int32_t condition_result = PELKOR_OK;
    uint32_t reopened_count = 0;

  private:
    int* destroyed_;
};

// Takes a handle in the library's table for one test.
struct OpenPort {
    // The handle's initializer uses the port, which works because the port member is declared
    // first. Test and table share ownership, so the recorded calls stay readable through the port
    // member.
    OpenPort() : port(std::make_shared<RecordingPort>()), handle(pelkor::port_table().add(port)) {}
    // Gives the slot back even when an ASSERT leaves the test early. The table is shared by the
    // whole program, and a slot left taken would shift the handles later tests get.
    ~OpenPort() { pelkor::port_table().remove(handle); }
    std::shared_ptr<RecordingPort> port;
    uint32_t handle;
};

TEST(PortTable, HandsOutTheLowestFreeHandleAndRefusesWhenFull) {
    // A table of its own, so the numbers start at 1 whatever other tests hold in the library's
    // table.
    pelkor::PortTable table;
    EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), 1u);
    EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), 2u);
    EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), 3u);
    // Frees the middle slot while 1 and 3 stay taken. The next add must then return 2 and not 4,
    // and a second remove of the same handle must report that nothing was there.
    EXPECT_TRUE(table.remove(2));
    EXPECT_FALSE(table.remove(2));
    EXPECT_EQ(table.find(2), nullptr);
    EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), 2u);
    // Handles 1 to 3 are taken at this point, so filling from 4 up to and including the capacity
    // leaves no slot. The add after the loop gets 0, the value that stands for no handle.
    for (uint32_t handle = 4; handle <= pelkor::PortTable::capacity; ++handle) {
        EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), handle);
    }
    EXPECT_EQ(table.add(std::make_shared<RecordingPort>()), 0u);
    // One below the lowest handle, one above the highest, and the largest value there is: an index
    // computed from the handle without a range check would land outside the table.
    for (uint32_t handle : {0u, pelkor::PortTable::capacity + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(table.find(handle), nullptr) << handle;
        EXPECT_FALSE(table.remove(handle)) << handle;
    }
}

TEST(PortTable, AClosedPortLivesUntilTheCallUsingItEnds) {
    pelkor::PortTable table;
    int destroyed = 0;
    // The table holds the only lasting reference here. The find below adds a second one, so remove
    // brings the count down to one and the object stays until in_use lets go.
    const uint32_t handle = table.add(std::make_shared<RecordingPort>(&destroyed));
    std::shared_ptr<pelkor::PortBackend> in_use = table.find(handle);
    ASSERT_TRUE(table.remove(handle));
    EXPECT_EQ(destroyed, 0);
    in_use.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(HostSide, CloseEndsThePortAtOnceEvenWhileACallStillHoldsIt) {
    int destroyed = 0;
    auto port = std::make_shared<RecordingPort>(&destroyed);
    const uint32_t handle = pelkor::port_table().add(port);
    std::shared_ptr<pelkor::PortBackend> in_use = pelkor::port_table().find(handle);
    // Drops the test's own reference, leaving the table and in_use as owners. Otherwise the port
    // would outlive in_use.reset() and the counter would still be 0 at the end.
    port.reset();
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    // Closed (settings given back) now, freed when the call lets go.
    EXPECT_EQ(static_cast<RecordingPort*>(in_use.get())->calls, std::vector<std::string>{"close"});
    EXPECT_EQ(destroyed, 0);
    in_use.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(HostSide, PortConditionPassesThePortsAnswerAndRefusesUnknownHandles) {
    OpenPort open;
    // A value the port does not report, so the first call has to overwrite it with 0.
    uint32_t reopened = 77;
    EXPECT_EQ(pelkor_port_condition(open.handle, &reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 0u);
    open.port->condition_result = PELKOR_HUNG_UP;
    open.port->reopened_count = 3;
    EXPECT_EQ(pelkor_port_condition(open.handle, &reopened), PELKOR_HUNG_UP);
    EXPECT_EQ(reopened, 3u);
    // The count is optional: with a null pointer the caller still learns the condition.
    EXPECT_EQ(pelkor_port_condition(open.handle, nullptr), PELKOR_HUNG_UP);
    reopened = 77;
    // Here an unknown handle leaves the count as it was, unlike COMM_WriteData and COMM_ReadData,
    // which set theirs to 0.
    EXPECT_EQ(pelkor_port_condition(0, &reopened), PELKOR_NO_HANDLE);
    EXPECT_EQ(pelkor_port_condition(pelkor::PortTable::capacity + 1, &reopened), PELKOR_NO_HANDLE);
    EXPECT_EQ(reopened, 77u);
}

TEST(HostSide, TheBuiltInSimulatorIsAlwaysInGoodCondition) {
    PelkorSimulatorSettings settings{};
    pelkor_default_simulator_settings(&settings);
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_simulator(&settings, &handle), PELKOR_OK);
    uint32_t reopened = 77;
    EXPECT_EQ(pelkor_port_condition(handle, &reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 0u);
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    // The same handle that answered PELKOR_OK before the close is unknown after it.
    EXPECT_EQ(pelkor_port_condition(handle, &reopened), PELKOR_NO_HANDLE);
}

TEST(HostFunctions, PassEveryCallToThePortBehindTheHandle) {
    OpenPort open;
    // Handle 0 would mean the table had no room, and the calls below would then reach no port.
    ASSERT_NE(open.handle, 0u);
    CommConfig config{};
    EXPECT_EQ(COMM_GetConfig(open.handle, &config), 0);
    EXPECT_EQ(config.baud_rate, 9600u);
    // Differs from the 9600 the port handed out, so the recorded rate proves that the caller's
    // struct arrived.
    config.baud_rate = 600;
    EXPECT_EQ(COMM_SetConfig(open.handle, &config), 0);
    COMM_sendBREAK(open.handle);
    uint32_t written = 0;
    // The port's own result and its short count must come back unchanged.
    EXPECT_EQ(COMM_WriteData(open.handle, "CR\r\n", 4, &written, 500), 1460);
    EXPECT_EQ(written, 3u);
    char octet = 0;
    uint32_t received = 0;
    EXPECT_EQ(COMM_ReadData(open.handle, &octet, 1, &received), 0);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(octet, 'C');
    EXPECT_EQ(COMM_Flush(open.handle, 1), 0);
    EXPECT_EQ(COMM_Flush(open.handle, 0), 0);
    // Comparing the whole list also catches calls that come twice, in another order or without
    // being asked for.
    const std::vector<std::string> expected = {
        "get_config", "set_config 600", "send_break", "write CR\r\n 500", "read 1", "flush 1", "flush 0"};
    EXPECT_EQ(open.port->calls, expected);
}

TEST(HostFunctions, AnUnknownHandleFailsEveryPortCallAndReportsNothingMoved) {
    // Handle 17 must be free when this runs, which holds as long as tests give back what they take
    // from the shared table.
    for (uint32_t handle : {0u, 17u, pelkor::PortTable::capacity + 1}) {
        CommConfig config{};
        EXPECT_EQ(COMM_GetConfig(handle, &config), ERROR_INVALID_HANDLE);
        EXPECT_EQ(COMM_SetConfig(handle, &config), ERROR_INVALID_HANDLE);
        COMM_sendBREAK(handle);
        uint32_t written = 99;
        EXPECT_EQ(COMM_WriteData(handle, "CR\r\n", 4, &written, 500), ERROR_INVALID_HANDLE);
        EXPECT_EQ(written, 0u);
        char octet = 0;
        uint32_t received = 99;
        EXPECT_EQ(COMM_ReadData(handle, &octet, 1, &received), ERROR_INVALID_HANDLE);
        EXPECT_EQ(received, 0u);
        EXPECT_EQ(COMM_Flush(handle, 0), ERROR_INVALID_HANDLE);
        EXPECT_EQ(pelkor_close_port(handle), PELKOR_NO_HANDLE);
        // Read after the refused close, so this is the text of that last failure.
        EXPECT_NE(std::string(pelkor_last_error()).find("is not open"), std::string::npos);
    }
}

TEST(HostSide, DefaultSettingsAre9600Baud8DataBitsEvenParity1StopBit) {
    PelkorPortSettings settings;
    // Fields the function forgot would read as 0xA5. Zeroed memory would hide that for break_ms,
    // whose default is 0.
    std::memset(&settings, 0xA5, sizeof settings);
    pelkor_default_settings(&settings);
    EXPECT_EQ(settings.baud_rate, 9600u);
    EXPECT_EQ(settings.data_bits, 8);
    EXPECT_EQ(settings.parity, 'E');
    EXPECT_EQ(settings.stop_bits, 1);
    // Zero means that the break's length is worked out from the line settings instead of being
    // fixed.
    EXPECT_EQ(settings.break_ms, 0);
}

struct RefusedOpen {
    const char* path;
    uint32_t baud_rate;
    uint8_t data_bits;
    char parity;
    uint8_t stop_bits;
    int32_t result;
    const char* text;  // part of the last error
};

TEST(HostSide, OpenRefusesBadSettingsAndPortsThatAreNotThere) {
    // The rows with bad settings name COM1 yet expect a settings error whether or not the machine
    // has that port, so the settings must be judged before the port is opened. The
    // PELKOR_NOT_FOUND rows rely on COM198 and COM199 being absent.
    const RefusedOpen cases[] = {
        {"COM1", 299, 8, 'E', 1, PELKOR_BAD_RATE, "rate outside 300 to 115200"},
        {"COM1", 230400, 8, 'E', 1, PELKOR_BAD_RATE, "rate outside 300 to 115200"},
        {"COM1", 9600, 5, 'E', 1, PELKOR_BAD_SETTINGS, "data bits"},
        {"COM1", 9600, 8, 'X', 1, PELKOR_BAD_SETTINGS, "parity"},
        {"COM1", 9600, 8, 'E', 3, PELKOR_BAD_SETTINGS, "stop bits"},
        {"COM199", 9600, 8, 'E', 1, PELKOR_NOT_FOUND, "no such serial port: COM199"},
        {"\\\\.\\COM198", 9600, 8, 'E', 1, PELKOR_NOT_FOUND, "no such serial port: \\\\.\\COM198"},
        {"", 9600, 8, 'E', 1, PELKOR_NOT_FOUND, "no serial port name given"},
        {"NUL", 9600, 8, 'E', 1, PELKOR_NOT_FOUND, "not a serial port: NUL"},
    };
    for (const RefusedOpen& c : cases) {
        const PelkorPortSettings settings{c.baud_rate, c.data_bits, c.parity, c.stop_bits, 0};
        // A refused open must leave the caller's handle variable alone; 0xDEAD shows whether it
        // did.
        uint32_t handle = 0xDEADu;
        EXPECT_EQ(pelkor_open_port(c.path, &settings, &handle), c.result) << c.path;
        EXPECT_EQ(handle, 0xDEADu) << c.path;
        EXPECT_NE(std::string(pelkor_last_error()).find(c.text), std::string::npos)
            << c.path << ": " << pelkor_last_error();
    }
}

// A host passing no settings or no handle gets a refusal, not a crash.
TEST(HostSide, OpenAndDefaultsRefuseNullArguments) {
    // Has no result to check: getting past this call is the test.
    pelkor_default_settings(nullptr);
    const PelkorPortSettings settings{9600, 8, 'E', 1, 0};
    uint32_t handle = 0xDEADu;
    EXPECT_EQ(pelkor_open_port("COM1", nullptr, &handle), PELKOR_BAD_SETTINGS);
    EXPECT_EQ(handle, 0xDEADu);
    EXPECT_NE(std::string(pelkor_last_error()).find("null argument"), std::string::npos)
        << pelkor_last_error();
    EXPECT_EQ(pelkor_open_port("COM1", &settings, nullptr), PELKOR_BAD_SETTINGS);
}

// The simulator's memory functions tell another port from the simulator
// and leave it alone.
TEST(HostSide, TheSimulatorMemoryFunctionsRefuseOtherPorts) {
    OpenPort open;
    ASSERT_NE(open.handle, 0u);
    EXPECT_EQ(pelkor_simulator_load_memory(open.handle, "DM00100 = 1\n"), PELKOR_NOT_SIMULATOR);
    EXPECT_NE(std::string(pelkor_last_error()).find("not the built-in simulator"), std::string::npos);
    uint32_t length = 0;
    EXPECT_EQ(pelkor_simulator_save_memory(open.handle, nullptr, 0, &length), PELKOR_NOT_SIMULATOR);
    // The refusal has to come without calling the port, not even to read from it.
    EXPECT_TRUE(open.port->calls.empty());
    // The highest number the table can hand out. Handles are given out lowest first, so it is free
    // here, and a free slot must be told apart from a port of another kind.
    EXPECT_EQ(pelkor_simulator_load_memory(pelkor::PortTable::capacity, "DM00100 = 1\n"), PELKOR_NO_HANDLE);
}

TEST(HostSide, EachThreadReadsItsOwnLastError) {
    uint32_t handle = 0;
    const PelkorPortSettings settings{9600, 8, 'E', 1, 0};
    // This thread fails first and the other one after it with a different text. With one shared
    // message the last check would find the text about handle 31. The join comes before
    // other_thread is read, so the two threads do not touch the string at once.
    ASSERT_EQ(pelkor_open_port("COM197", &settings, &handle), PELKOR_NOT_FOUND);
    std::string other_thread;
    std::thread([&] {
        pelkor_close_port(31);
        other_thread = pelkor_last_error();
    }).join();
    EXPECT_EQ(other_thread, "port handle 31 is not open");
    EXPECT_EQ(std::string(pelkor_last_error()), "no such serial port: COM197");
}

TEST(HostClock, SleepAndTimeStampAgreeInMilliseconds) {
    const uint32_t start = sc_getTimeStamp();
    sc_sleep(100);
    // Unsigned subtraction gives the right span even if the counter wraps during the sleep: from
    // 0xFFFFFFF0 to 0x54 is 0x64, or 100 ms.
    const uint32_t elapsed = sc_getTimeStamp() - start;
    EXPECT_GE(elapsed, 80u);  // the tick's resolution is 10 to 16 ms
    EXPECT_LT(elapsed, 2000u);
}

}  // namespace
