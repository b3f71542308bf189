# Installs the driver into a fresh prefix, builds a C program against it
# with find_package and with pkg-config, runs both, and switches the VISA
# library with morvek-select-visa.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCMAKE_INSTALL_LIBDIR=...
#         [-DCONSUMER_C_FLAGS=...] -P package_test.cmake
# CONSUMER_C_FLAGS carries the sanitizer flags that an instrumented driver
# needs in the program that loads it.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_output text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected '${pattern}' in:\n${text}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component morvek)
# The simulated VISA that the installed link names, when the build has it.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simvisa)
set(libdir ${prefix}/${CMAKE_INSTALL_LIBDIR})

foreach(file include/Morvek.h include/visatype.h include/vpptype.h bin/morvek-select-visa
             ${CMAKE_INSTALL_LIBDIR}/libMorvek_32.so.1.6.0
             ${CMAKE_INSTALL_LIBDIR}/cmake/Morvek32/Morvek32Config.cmake
             ${CMAKE_INSTALL_LIBDIR}/pkgconfig/morvek_32.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ_SYMLINK ${libdir}/morvek-visa.so visa_link)
expect_output("${visa_link}" "^libsimvisa\\.so\\.1$" "installed VISA link")
if(EXISTS ${libdir}/libsimvisa.so.1)
  set(expected_init "init: 0x00000000")
else()
  # The link names a library that is not there: no fallback to anything else.
  set(expected_init "init: 0xBFFF009E")
endif()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${CONSUMER_C_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
expect_output("${out}" "message: Specifes that an error code is generated if the device is not ready"
              "find_package consumer")
expect_output("${out}" "${expected_init}" "find_package consumer")

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --cflags --libs morvek_32)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_C_FLAGS}")
run(cc ${consumer_flags} ${SOURCE_DIR}/consumer.c ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pc-consumer)
run(${WORK_DIR}/pc-consumer)
expect_output("${out}" "${expected_init}" "pkg-config consumer")

# A library without the VISA operations, or none at all, is refused, never
# replaced by the simulation.
run(${prefix}/bin/morvek-select-visa ${libdir}/libMorvek_32.so.1.6.0)
run(${WORK_DIR}/pc-consumer)
expect_output("${out}" "init: 0xBFFF009E" "consumer bound to a non-VISA library")
file(WRITE ${WORK_DIR}/gone.so "")
run(${prefix}/bin/morvek-select-visa ${WORK_DIR}/gone.so)
file(REMOVE ${WORK_DIR}/gone.so)
run(${WORK_DIR}/pc-consumer)
expect_output("${out}" "init: 0xBFFF009E" "consumer bound to a missing library")
run(${prefix}/bin/morvek-select-visa --simulated)
run(${WORK_DIR}/pc-consumer)
expect_output("${out}" "${expected_init}" "consumer bound to the simulation again")
file(READ_SYMLINK ${libdir}/morvek-visa.so visa_link)
expect_output("${visa_link}" "^libsimvisa\\.so\\.1$" "link after --simulated")
file(REMOVE_RECURSE ${WORK_DIR})
