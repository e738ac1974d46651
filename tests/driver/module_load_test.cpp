// The shipped module, loaded the way a host loads it, binds its host
// functions to the libPelkor.so already in the process: here the shared
// virtual host, whose control API the test reaches directly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"
#include "vexon/kv1000.h"

namespace kv::test {
namespace {

// Collects the path of each loaded object whose name contains libPelkor.so. A second entry would
// mean that the module brought in its own copy of the host beside the one the test controls.
std::vector<std::string> loaded_host_libraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            // A std::string must not be built from a null pointer, so a null name becomes an empty
            // one.
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("libPelkor.so") != std::string::npos) {
                static_cast<std::vector<std::string>*>(found)->push_back(name);
            }
            // Any other value would end the walk before the remaining objects are seen.
            return 0;
        },
        &names);
    return names;
}

// A missing symbol is recorded as a failure but does not stop the test: the result is then null,
// and the caller has to check it before calling.
template <typename Function>
Function export_of(void* module, const char* name) {
    void* symbol = dlsym(module, name);
    EXPECT_NE(symbol, nullptr) << name;
    Function function = nullptr;
    // The pointer's bytes are copied because dlsym returns an object pointer, which C++ does not
    // promise to convert to a function pointer.
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

int trace_calls = 0;
void count_trace(PacketTrace*) {
    ++trace_calls;
}

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        virtual_host().reset();
        // RTLD_NOW resolves the module's functions at load, so a missing host function fails here
        // and not in the middle of a test. RTLD_LOCAL keeps its exports out of the global scope,
        // so they are fetched by handle.
        module = dlopen(KV_DRIVER_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when there is no handle to close.
        if (module != nullptr) {
            dlclose(module);
        }
    }
    void* module = nullptr;
};

TEST_F(ModuleTest, BindsToTheVirtualHostAlreadyLoaded) {
    const std::vector<std::string> hosts = loaded_host_libraries();
    ASSERT_EQ(hosts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests that the path
    // begins with the directory.
    EXPECT_EQ(hosts[0].rfind(KV_TEST_HOSTLIB_DIR, 0), 0u) << hosts[0];
    // The module defines none of the host functions; looked up through its
    // handle, each is the one this process calls.
    EXPECT_EQ(dlsym(module, "COMM_ReadData"), reinterpret_cast<void*>(&COMM_ReadData));
    EXPECT_EQ(dlsym(module, "sc_getTimeStamp"), reinterpret_cast<void*>(&sc_getTimeStamp));
}

TEST_F(ModuleTest, EntryPointsThroughTheExports) {
    auto init =
        export_of<int32_t (*)(uint32_t, const OptionEntry*, uint16_t)>(module, "init_controller_driver");
    auto version = export_of<void (*)(char*)>(module, "get_DLL_version");
    auto close = export_of<int32_t (*)()>(module, "notify_communication_close");
    auto read = export_of<int32_t (*)(uint32_t, IoRequest*, StatusReply*)>(module, "read_command");
    ASSERT_TRUE(init && version && close && read);

    OptionEntry option{};
    std::strncpy(option.name, "PKT_DBG_WRITE", sizeof option.name);
    option.value = reinterpret_cast<void*>(&count_trace);
    EXPECT_EQ(init(0, &option, 1), 1);

    char text[20];
    version(text);
    EXPECT_STREQ(text, "KEYENKV-VER2.7");

    // The close comes before the read, so the read must return 1 without reaching the host, even
    // with the trace callback installed.
    EXPECT_EQ(close(), 1);
    IoArg io_arg{};
    IoRequest request{};
    request.io_arg = &io_arg;
    StatusReply status{0xA5, 0x5A};
    EXPECT_EQ(read(7, &request, &status), 1);
    EXPECT_TRUE(virtual_host().log().empty());
    EXPECT_EQ(status.code, 0xA5);
    EXPECT_EQ(trace_calls, 0);
}

}  // namespace
}  // namespace kv::test
