# kv_add_gtest_program(TARGET [TEST_PREFIX PREFIX] [DISCOVERY_MODE MODE] [PROPERTIES ...])
#
# Registers the GoogleTest program TARGET with CTest.
#
# Native builds list the program's cases and make one CTest test of each
# (gtest_discover_tests, the arguments passed on as they stand), so a
# failure names its case and `ctest -R` picks single cases.
#
# Builds whose programs run under an emulator (the Windows build under
# Wine) split each program into KV_EMULATED_TEST_SHARDS CTest tests, named
# PREFIX + TARGET + ".partIofN": each runs its share of the cases in one
# process (GoogleTest's sharding: every case runs in exactly one part),
# prints each case, and fails if any case fails or the process dies. That is
# a few dozen Wine starts instead of one per case (hundreds), and the long
# programs still spread over several processes. PROPERTIES then apply to
# every part, except TIMEOUT, meant for a single case: a part gets
# KV_EMULATED_TEST_TIMEOUT seconds.
#
# Windows test programs also get tests/windows/thread_start_guard.cpp: Wine
# can crash a process that ends while a thread it created is still
# starting, and GoogleTest starts one in every test program.
set(KV_EMULATED_TEST_SHARDS 4 CACHE STRING "Processes each test program is split into under an emulator")
set(KV_EMULATED_TEST_TIMEOUT 600 CACHE STRING "Time limit of one part of a test program under an emulator (s)")

function(kv_add_gtest_program target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows/thread_start_guard.cpp)
  endif()
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()

  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_MODE" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kv_add_gtest_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(properties ${arg_PROPERTIES})
  list(LENGTH properties count)
  foreach(shard RANGE 1 ${KV_EMULATED_TEST_SHARDS})
    set(name ${arg_TEST_PREFIX}${target}.part${shard}of${KV_EMULATED_TEST_SHARDS})
    math(EXPR shard_index "${shard} - 1")
    # add_test runs a target's file through CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${name} COMMAND ${target})
    set(index 0)
    while(index LESS count)
      list(GET properties ${index} key)
      math(EXPR value_index "${index} + 1")
      if(value_index LESS count AND NOT key STREQUAL "TIMEOUT")
        list(GET properties ${value_index} value)
        set_tests_properties(${name} PROPERTIES ${key} "${value}")
      endif()
      math(EXPR index "${index} + 2")
    endwhile()
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                 GTEST_TOTAL_SHARDS=${KV_EMULATED_TEST_SHARDS} GTEST_SHARD_INDEX=${shard_index})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${KV_EMULATED_TEST_TIMEOUT})
  endforeach()
endfunction()
