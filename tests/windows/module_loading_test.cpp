// The shipped DLLs as a host meets them: loaded by name with LoadLibrary,
// entry points found by their plain names, called with the C calling
// convention, and the version resource Windows shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "vexon/kv1000.h"

namespace {

template <typename Function>
Function entry(HMODULE module, const char* name) {
    // Through the generic function pointer type, which any function type
    // may be cast to and from.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string module_path(HMODULE module) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof path);
    return path;
}

// The folder of this test program, with a trailing backslash.
std::string program_folder() {
    std::string path = module_path(nullptr);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

class DriverModule : public ::testing::Test {
  protected:
    void SetUp() override {
        module = LoadLibraryA("vexon_Keyence_KV1000.dll");
        ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    HMODULE module = nullptr;
};

constexpr const char* driver_exports[] = {
    "init_controller_driver",  "get_DLL_version",   "notify_communication_close", "read_command",
    "write_command",           "force_command",     "GetWordDeviceTableLength",   "GetWordDeviceTable",
    "GetBitDeviceTableLength", "GetBitDeviceTable", "GetOptimizeTable",           "TranslateIoArg",
};

TEST_F(DriverModule, EveryExportIsFoundByItsPlainNameAndNoDecoratedForm) {
    for (const char* name : driver_exports) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
        // The forms a compiler's decoration would give (cdecl, stdcall).
        const std::string underscored = std::string("_") + name;
        EXPECT_EQ(GetProcAddress(module, underscored.c_str()), nullptr) << underscored;
        for (const char* suffix : {"@0", "@4", "@8", "@12"}) {
            const std::string stdcall_name = underscored + suffix;
            EXPECT_EQ(GetProcAddress(module, stdcall_name.c_str()), nullptr) << stdcall_name;
        }
    }
}

TEST_F(DriverModule, VersionTextIsWrittenWithItsNulAndNothingBeyond) {
    auto get_version = entry<void (*)(char*)>(module, "get_DLL_version");
    ASSERT_NE(get_version, nullptr);
    char buffer[40];
    std::memset(buffer, 0x5A, sizeof buffer);
    get_version(buffer + 8);
    EXPECT_STREQ(buffer + 8, "KEYENKV-VER2.7");
    for (size_t index = 0; index < sizeof buffer; ++index) {
        if (index < 8 || index >= 8 + 15) {
            EXPECT_EQ(buffer[index], 0x5A) << "byte " << index << " outside the version text";
        }
    }
}

TEST_F(DriverModule, ClosedModuleAnswersEveryOperationAtOnceAndAFreshLoadIsOpenAgain) {
    auto close = entry<int32_t (*)(void)>(module, "notify_communication_close");
    using Operation = int32_t (*)(uint32_t, IoRequest*, StatusReply*);
    const Operation operations[] = {entry<Operation>(module, "read_command"),
                                    entry<Operation>(module, "write_command"),
                                    entry<Operation>(module, "force_command")};
    IoArg address{};
    address.tag = 0x42;
    uint8_t data[8] = {};
    IoRequest request{};
    request.io_arg = &address;
    request.count = 1;
    request.data = data;
    request.timeout_ms = 10;
    request.retry_limit = 1;

    ASSERT_EQ(close(), 1);
    for (Operation operation : operations) {
        StatusReply status{0xEE, 0xEE};
        EXPECT_EQ(operation(0, &request, &status), 1);
        EXPECT_EQ(status.code, 0xEE);
        EXPECT_EQ(status.tag, 0xEE);
    }

    // Unloading ends the closed state: a new load starts from the initial
    // state, so the request is tried (and fails: port 0 is no open port).
    ASSERT_TRUE(FreeLibrary(module));
    module = LoadLibraryA("vexon_Keyence_KV1000.dll");
    ASSERT_NE(module, nullptr);
    auto read = entry<Operation>(module, "read_command");
    StatusReply status{0xEE, 0xEE};
    EXPECT_EQ(read(0, &request, &status), 0);
    EXPECT_EQ(status.tag, 0x42);
}

TEST(PelkorImportLibrary, AModuleBuiltAgainstItBindsToThePelkorDllBesideTheProgram) {
    // The stand-in module of the boundary checks imports all eight host
    // functions through the same import library as the driver; loading it
    // and making it call them proves the names bind at run time.
    const std::string fixture = program_folder() + "..\\tests\\abi\\abi_fixture_complete_module.dll";
    HMODULE module = LoadLibraryA(fixture.c_str());
    ASSERT_NE(module, nullptr) << fixture << ": error " << GetLastError();
    EXPECT_NE(GetModuleHandleA("Pelkor.dll"), nullptr) << "Pelkor.dll was not loaded with it";
    auto init = entry<int32_t (*)(uint32_t, const OptionEntry*, uint16_t)>(module, "init_controller_driver");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(0, nullptr, 0), 0);  // calls every host function on handle 1, which is not open
    FreeLibrary(module);
}

struct VersionCase {
    const char* file;
    const char* original_name;
};

class VersionResource : public ::testing::TestWithParam<VersionCase> {};

std::string version_string(const std::string& block, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || value == nullptr) {
        return "<missing>";
    }
    return static_cast<const char*>(value);
}

TEST_P(VersionResource, ShowsVersion27AndTheProduct) {
    const std::string path = program_folder() + GetParam().file;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << path << ": no version resource, error " << GetLastError();
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &block[0]));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(version_string(block, "FileVersion"), "2.7");
    EXPECT_EQ(version_string(block, "ProductName"), "vexon_Keyence_KV1000");
    EXPECT_EQ(version_string(block, "OriginalFilename"), GetParam().original_name);
    EXPECT_NE(version_string(block, "FileDescription"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(ShippedDlls, VersionResource,
                         ::testing::Values(VersionCase{"vexon_Keyence_KV1000.dll",
                                                       "vexon_Keyence_KV1000.dll"},
                                           VersionCase{"Pelkor.dll", "Pelkor.dll"}),
                         [](const ::testing::TestParamInfo<VersionCase>& param_info) {
                             std::string name = param_info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
