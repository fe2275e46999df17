# Checked builds. MALTROVE_SANITIZE compiles and links every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; undefined behaviour stops the program as an address fault does, so a finding
# always fails the test that met it. MALTROVE_FUZZ adds the libFuzzer targets of fuzz/ (clang only) and the
# coverage they are guided by. Both are off in an ordinary build; CI builds the non-GUI part with both on.
option(MALTROVE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MALTROVE_FUZZ "Build the libFuzzer targets (clang; needs MALTROVE_SANITIZE)" OFF)

if(MALTROVE_SANITIZE)
  set(maltrove_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 fails to emit the indirect-call type check of a coroutine once coverage counters are on
    # ("Cannot represent a difference across sections"), so that one check stays off.
    list(APPEND maltrove_sanitizers -fno-sanitize=function)
  endif()
  add_compile_options(${maltrove_sanitizers} -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # What ASan's authors recommend for checked runs, and a shorter build for CI: -O1 keeps the reports'
    # stacks whole, and reports need line tables only, not full debug information.
    add_compile_options(-O1 -gline-tables-only)
  endif()
  add_link_options(${maltrove_sanitizers})
endif()

if(MALTROVE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MALTROVE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT MALTROVE_SANITIZE)
    message(FATAL_ERROR "MALTROVE_FUZZ needs MALTROVE_SANITIZE: a fuzzer without sanitizers misses most faults")
  endif()
  # Coverage counters in every library; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
