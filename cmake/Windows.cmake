# The Windows build, cross-compiled with MinGW-w64 (cmake/toolchains/): the
# driver as Morvek_32.dll or Morvek_64.dll, libsimvisa over the in-process
# simulated chassis as visa32.dll or visa64.dll, kd2700.exe, and the tests,
# run under Wine. The network parts (the VXI-11 client and server, the Python
# package's Linux tests, the front panel) are not built here.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KD_WINDOWS_BITS 64)
  set(KD_WINDOWS_FRAMEWORK WIN64)
  set(KD_WINE_LOADER /usr/lib/wine/wine64)
else()
  set(KD_WINDOWS_BITS 32)
  set(KD_WINDOWS_FRAMEWORK WINNT)
  set(KD_WINE_LOADER /usr/lib/wine/wine)
endif()
# Google Benchmark has no MinGW build here: the Windows benchmark of the poll
# is a program of its own (driver/bench/windows_poll_bench.cpp).
set(KD_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(KD_VISA_DLL_NAME visa${KD_WINDOWS_BITS})
set(KD_DRIVER_DLL_NAME Morvek_${KD_WINDOWS_BITS})
# Every program and DLL in one folder: a program finds its DLLs in its own.
set(KD_WINDOWS_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KD_WINDOWS_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KD_WINDOWS_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# Windows 10's API (the high-resolution waitable timer).
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
add_compile_options(-include ${PROJECT_SOURCE_DIR}/cmake/windows/posix_compat.h)

# Header-only libraries of the Linux system (toml++, CLI11, nlohmann-json),
# reached through a folder of their own so that no Linux header stands in for
# a MinGW one.
set(KD_WINDOWS_HEADER_DIR ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KD_WINDOWS_HEADER_DIR})
foreach(name toml++ CLI nlohmann)
  if(NOT EXISTS /usr/include/${name})
    message(FATAL_ERROR "/usr/include/${name}: missing (scripts/setup.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${name} ${KD_WINDOWS_HEADER_DIR}/${name} SYMBOLIC)
endforeach()
add_library(kd_host_headers INTERFACE)
target_include_directories(kd_host_headers SYSTEM INTERFACE ${KD_WINDOWS_HEADER_DIR})
target_compile_definitions(kd_host_headers INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=1)

# find_package() of these finds the stand-ins in cmake/windows/.
foreach(package tomlplusplus CLI11 nlohmann_json)
  set(${package}_DIR ${PROJECT_SOURCE_DIR}/cmake/windows CACHE PATH "" FORCE)
endforeach()

# Every Windows program the tests run goes through Wine, with a time limit.
set(KD_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
set(KD_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(KD_WINE_COMMAND ${KD_WINE_RUN} ${KD_WINE_LOADER} ${KD_WINE_PREFIX})

if(BUILD_TESTING)
  # GoogleTest from its source, which Debian's googletest package ships.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The Wine prefix of this build folder, made afresh before the tests run.
  add_test(NAME windows.WinePrefix COMMAND ${KD_WINE_RUN} --new-prefix ${KD_WINE_LOADER} ${KD_WINE_PREFIX})
  add_test(NAME windows.WineStop COMMAND ${KD_WINE_RUN} --stop ${KD_WINE_LOADER} ${KD_WINE_PREFIX})
  set_tests_properties(windows.WinePrefix PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(windows.WineStop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# kd_add_wine_test(NAME name COMMAND program args...): a test that runs a
# Windows program under this build's Wine prefix.
function(kd_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND")
  add_test(NAME ${arg_NAME} COMMAND ${KD_WINE_COMMAND} ${arg_COMMAND} WORKING_DIRECTORY ${KD_WINDOWS_BIN_DIR})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()

# One test per test program, run whole under Wine: a Wine start per test case
# would cost more than the cases themselves.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_VALUES" "TEST_PREFIX;DISCOVERY_MODE;WORKING_DIRECTORY" "")
  kd_add_wine_test(NAME windows.${arg_TEST_PREFIX}${target} COMMAND $<TARGET_FILE:${target}>)
endfunction()

add_subdirectory(sim)
add_subdirectory(served)
add_subdirectory(visa)
add_subdirectory(driver)
add_subdirectory(tests/support)
add_subdirectory(cli)

