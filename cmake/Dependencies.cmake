# GoogleTest: the distribution's libraries for native builds; for -m32 and
# cross builds, built here from the googletest sources that Debian ships.
if(KV_BUILD_TESTS)
  if(KV_GTEST_FROM_SOURCE)
    set(KV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "googletest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # googletest's own build already defines the GTest:: aliases.
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(KV_BUILD_BENCHES)
  find_package(benchmark REQUIRED)
endif()
