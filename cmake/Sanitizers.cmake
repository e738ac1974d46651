# KV_SANITIZE: a -fsanitize= list (for example "address,undefined" or
# "thread") applied to every target of the build, so that the test programs
# exercise the driver, the host libraries and the simulator with the
# sanitizers' checks. A finding stops the program (no recovery), so a test
# cannot pass over one.
set(KV_SANITIZE "" CACHE STRING "Sanitizers for every target (-fsanitize= list), empty for none")

if(KV_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "KV_SANITIZE needs g++ or clang")
  endif()
  set(kv_sanitize_flags -fsanitize=${KV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${kv_sanitize_flags})
  add_link_options(${kv_sanitize_flags})
  # g++'s sanitizer instrumentation makes -Wmaybe-uninitialized report
  # false positives (in libstdc++'s <regex>, for one); g++'s manual warns of
  # it. The unsanitized builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# The fuzz build: libFuzzer's coverage instrumentation in every library, so
# that the fuzzer steers by the code under test, not only by the target.
if(KV_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
