# kv_add_gtest_program(TARGET [TEST_PREFIX PREFIX] [DISCOVERY_MODE MODE] [PROPERTIES ...])
#
# Registers the GoogleTest program TARGET with CTest.
#
# Native builds list the program's cases and make one CTest test of each
# (gtest_discover_tests, the arguments passed on as they stand), so a
# failure names its case and `ctest -R` picks single cases.
#
# Builds whose programs run under an emulator (the Windows build under
# Wine) make one CTest test of the whole program, named PREFIX + TARGET:
# the program runs every case in one process, prints each, and fails if any
# case fails or the process dies. That is a dozen Wine starts instead of
# hundreds (one per case), about a third of the time. PROPERTIES then apply
# to the whole program, except TIMEOUT, meant for a single case: the whole
# program gets KV_EMULATED_TEST_TIMEOUT seconds.
#
# Windows test programs also get tests/windows/thread_start_guard.cpp: Wine
# can crash a process that ends while a thread it created is still
# starting, and GoogleTest starts one in every test program.
set(KV_EMULATED_TEST_TIMEOUT 600 CACHE STRING "Time limit of one whole test program run under an emulator (s)")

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
  set(name ${arg_TEST_PREFIX}${target})
  # add_test runs a target's file through CMAKE_CROSSCOMPILING_EMULATOR.
  add_test(NAME ${name} COMMAND ${target})
  set(properties ${arg_PROPERTIES})
  list(LENGTH properties count)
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
  set_tests_properties(${name} PROPERTIES TIMEOUT ${KV_EMULATED_TEST_TIMEOUT})
endfunction()
