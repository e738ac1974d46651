// The driver module as a host that only runs requests loads it: the other
// exports may be missing, the request exports may not; a host that needs
// every export refuses such a module and names what it lacks.
#include "client/module_loader.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

TEST(ModuleLoader, ARequestsOnlyHostNeedsTheRequestExportsAndNoOthers) {
    DriverApi requests;
    const LoadResult loaded = load_driver_module(REQUEST_EXPORTS_MODULE, requests, DriverExports::Requests);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_NE(requests.read_command, nullptr);
    EXPECT_NE(requests.force_command, nullptr);
    EXPECT_EQ(requests.get_DLL_version, nullptr);
    EXPECT_EQ(requests.TranslateIoArg, nullptr);
    EXPECT_EQ(requests.read_command(0, nullptr, nullptr), 1)
        << "the resolved read_command is not the stand-in's";

    DriverApi all;
    const LoadResult refused = load_driver_module(REQUEST_EXPORTS_MODULE, all);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("lacks the export(s) get_DLL_version, GetWordDeviceTableLength, "
                                 "GetWordDeviceTable, GetBitDeviceTableLength, GetBitDeviceTable, "
                                 "GetOptimizeTable, TranslateIoArg"),
              std::string::npos)
        << refused.error;

    DriverApi without_force;
    const LoadResult lacking =
        load_driver_module(WITHOUT_FORCE_MODULE, without_force, DriverExports::Requests);
    EXPECT_FALSE(lacking.ok);
    EXPECT_NE(lacking.error.find("lacks the export(s) force_command"), std::string::npos) << lacking.error;
}

}  // namespace
}  // namespace kvclient
