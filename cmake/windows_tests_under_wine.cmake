# The Windows platform layer's test program (tests/windows) on a Linux machine: cross-built with mingw-w64
# as a project of its own and run under Wine as one CTest test, so the normal test run covers the Windows
# code. scripts/setup installs the tools.
set(windows_tests_missing "")
foreach(tool x86_64-w64-mingw32-g++-posix wine wineboot wineserver xvfb-run)
  string(MAKE_C_IDENTIFIER "MALTROVE_TOOL_${tool}" tool_variable)
  find_program(${tool_variable} ${tool})
  if(NOT ${tool_variable})
    list(APPEND windows_tests_missing ${tool})
  endif()
endforeach()

if(windows_tests_missing)
  # Fail the test run with the reason rather than leave the Windows code untested without notice.
  message(WARNING "Windows platform tests need ${windows_tests_missing}; scripts/setup installs them.")
  add_test(NAME WindowsPlatformTests
    COMMAND sh -c "echo 'missing ${windows_tests_missing}: run scripts/setup' >&2; exit 1")
  return()
endif()

include(ExternalProject)
set(windows_tests_dir ${CMAKE_BINARY_DIR}/windows-tests)
ExternalProject_Add(windows_platform_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/windows
  BINARY_DIR ${windows_tests_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  INSTALL_COMMAND ""
  # Its own build knows what is out of date, including the sources it shares with this tree.
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${windows_tests_dir}/windows_platform_tests.exe)

add_test(NAME WindowsPlatformTests
  COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/run_under_wine.sh ${windows_tests_dir}/windows_platform_tests.exe)
# Starting a fresh Wine prefix takes a while on a busy machine.
set_tests_properties(WindowsPlatformTests PROPERTIES TIMEOUT 900)
