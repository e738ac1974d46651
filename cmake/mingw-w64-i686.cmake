# Cross build for 32-bit Windows with Debian's MinGW-w64 (i686).
#
# Thread model: the "-posix" compilers. GCC 12's "-win32" thread model has no
# std::thread, std::mutex or std::condition_variable (those arrived in GCC 13),
# so tests, tools and the host library could not use them; std::atomic works
# in both. The posix model's runtime lives in libwinpthread, and linking with
# -static puts it, libgcc and libstdc++ into each DLL and .exe, so nothing
# built here needs a MinGW DLL (libwinpthread-1.dll, libgcc_s_dw2-1.dll,
# libstdc++-6.dll) beside it. The DLL checks under tests/abi verify that.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KV_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${KV_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${KV_MINGW_TRIPLET}-objdump)

# Libraries and headers come only from the MinGW sysroot; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, in a Wine prefix of the build's own (see
# wine-emulator.sh). Each GoogleTest program is one CTest test that runs all
# its cases in one Wine process (kv_add_gtest_program, TestPrograms.cmake).
# Should a program call gtest_discover_tests itself, its cases are listed
# when ctest starts, so that linking a test program never runs Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-emulator.sh ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Debian's header-only libraries the tools use (CLI11, nlohmann-json), for
# find_package(CLI11) and find_package(nlohmann_json): linked alone into a
# folder of the build's own, so that the cross build finds them without the
# host's /usr/include, whose glibc headers must never reach MinGW.
set(kv_header_only_prefix ${CMAKE_BINARY_DIR}/header-only)
foreach(entry include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json)
  if(EXISTS /usr/${entry} AND NOT EXISTS ${kv_header_only_prefix}/${entry})
    get_filename_component(parent ${kv_header_only_prefix}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK /usr/${entry} ${kv_header_only_prefix}/${entry} SYMBOLIC)
  endif()
endforeach()
# A prefix inside a root path is searched as it stands.
list(APPEND CMAKE_FIND_ROOT_PATH ${kv_header_only_prefix})
list(APPEND CMAKE_PREFIX_PATH ${kv_header_only_prefix})
