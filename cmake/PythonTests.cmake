# Python test files as ctest tests: kd_add_pytest_files(PREFIX DIRECTORY
# [VAR=VALUE...]) adds one test per pytest file of DIRECTORY, named
# PREFIX.<file>, run by Debian's interpreter (KD_PYTHON3) with the
# environment given after DIRECTORY and the driver's sleeps in virtual time
# (kd_virtual_clock, built in python/). Without BUILD_TESTING it adds nothing.

# Debian's interpreter, where python3-pytest lives (a python3 earlier on PATH may lack it).
find_program(KD_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

if(NOT BUILD_TESTING)
  function(kd_add_pytest_files)
  endfunction()
  return()
endif()

# In the sanitizer build the interpreter, which is not instrumented, gets the
# sanitizer runtime preloaded first (KD_TEST_PRELOAD, without leak checks,
# which would report the interpreter's own); the instrumented programs it
# starts check their link order no further because the virtual clock is
# preloaded before their runtime.
if(KD_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE KD_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  # libtirpc with the runtime, for its XDR interceptors (see the top-level CMakeLists.txt).
  set(KD_TEST_PRELOAD "${KD_ASAN_RUNTIME}:libtirpc.so.3:$<TARGET_FILE:kd_virtual_clock>")
  # For uninstrumented interpreters a test starts itself (tests/ uses it).
  set(KD_PYTHON_SANITIZER_PRELOAD "${KD_ASAN_RUNTIME}:libtirpc.so.3")
  set(KD_TEST_SANITIZER_ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0")
else()
  set(KD_TEST_PRELOAD "$<TARGET_FILE:kd_virtual_clock>")
  set(KD_TEST_SANITIZER_ENVIRONMENT "")
  set(KD_PYTHON_SANITIZER_PRELOAD "")
endif()

function(kd_add_pytest_files prefix directory)
  file(GLOB tests CONFIGURE_DEPENDS ${directory}/test_*.py)
  foreach(test IN LISTS tests)
    get_filename_component(name ${test} NAME_WE)
    add_test(NAME ${prefix}.${name}
             COMMAND ${KD_PYTHON3} -m pytest -q -p no:cacheprovider ${test}
             WORKING_DIRECTORY ${directory}/..)
    set_tests_properties(${prefix}.${name} PROPERTIES ENVIRONMENT
        "${ARGN};${KD_TEST_SANITIZER_ENVIRONMENT};KD_VIRTUAL_CLOCK=$<TARGET_FILE:kd_virtual_clock>;KD_SOURCE_DIR=${PROJECT_SOURCE_DIR};KD_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1;KDSIM_CHASSIS=")
  endforeach()
endfunction()
