# Installs the driver into fresh prefixes as its users do, builds C and C++
# programs against it with find_package and with pkg-config, runs them, and
# switches the VISA library with morvek-select-visa.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DREADME=...
#         -DCMAKE_INSTALL_LIBDIR=... [-DCONSUMER_C_FLAGS=...] [-DARDWIN_CHECK=<script>]
#         -P package_test.cmake
# ARDWIN_CHECK (tests/install/ardwin_installed_check.sh) is given when the
# build has the front panel.
# CONSUMER_C_FLAGS carries the sanitizer flags that an instrumented driver
# needs in the program that loads it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumers.cmake)

function(install_component prefix component)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
  # CMake wraps the lines of a warning.
  string(REGEX REPLACE "[ \n]+" " " out "${out}${err}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(show prefix expected_rc)
  execute_process(COMMAND ${prefix}/bin/morvek-select-visa --show
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "--show in ${prefix}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(libdir_name ${CMAKE_INSTALL_LIBDIR})

# The driver's run-time component alone: the install and --show both say
# that the simulated VISA the link names is missing and how to fix it.
set(alone ${WORK_DIR}/alone)
install_component(${alone} morvek)
expect_output("${out}" "libsimvisa\\.so\\.1, which is not installed in [^\n]*: every driver call returns VI_ERROR_LIBRARY_NFOUND"
              "install of the driver alone")
expect_output("${out}" "--component simvisa" "install of the driver alone")
show(${alone} 1)
expect_output("${out}" "^libsimvisa\\.so\\.1\nmorvek-select-visa: libsimvisa\\.so\\.1 cannot be loaded: [^\n]*libsimvisa"
              "--show on a link to a missing library")
expect_output("${out}" "morvek-select-visa --simulated" "--show on a link to a missing library")
install_component(${alone} simvisa)
show(${alone} 0)
expect_output("${out}" "^libsimvisa\\.so\\.1\nmorvek-select-visa: libsimvisa\\.so\\.1 loads; the driver binds it\n$"
              "--show once the simulated VISA is installed")

# Its usage: asked for, on standard output and exit 0; a wrong argument, exit 2.
execute_process(COMMAND ${alone}/bin/morvek-select-visa --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: morvek-select-visa [^\n]*\n.*--show")
  message(FATAL_ERROR "morvek-select-visa --help: exit ${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${alone}/bin/morvek-select-visa --frobnicate RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^usage: morvek-select-visa")
  message(FATAL_ERROR "morvek-select-visa --frobnicate: exit ${rc}, expected 2 with the usage\n${out}${err}")
endif()

# Everything a program of the driver is built with.
set(prefix ${WORK_DIR}/prefix)
foreach(component morvek morvek-dev simvisa)
  install_component(${prefix} ${component})
endforeach()
set(libdir ${prefix}/${libdir_name})
foreach(file include/Morvek.h include/morvek32/visa.h include/morvek32/visatype.h
             include/morvek32/vpptype.h bin/morvek-select-visa
             ${libdir_name}/libMorvek_32.so.1.6.0 ${libdir_name}/libMorvek_32.so
             ${libdir_name}/cmake/Morvek32/Morvek32Config.cmake
             ${libdir_name}/pkgconfig/morvek_32.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The project's VISA headers never land where a vendor's would be found.
foreach(file visa.h visatype.h vpptype.h)
  if(EXISTS ${prefix}/include/${file})
    message(FATAL_ERROR "installed in the shared include directory: include/${file}")
  endif()
endforeach()
file(READ_SYMLINK ${libdir}/morvek-visa.so visa_link)
expect_output("${visa_link}" "^libsimvisa\\.so\\.1$" "installed VISA link")

build_and_run_consumers(${prefix} ${libdir} ${WORK_DIR}/consumers "init: 0x00000000 VI_SUCCESS")

# Ardwin installed beside them runs on its panels and that driver.
if(ARDWIN_CHECK)
  install_component(${prefix} ardwin)
  run(bash ${ARDWIN_CHECK} ${prefix} ${libdir})
endif()

# A library without the VISA operations, or none at all, is refused, never
# replaced by the simulation; the switch warns, --show says why.
run(${prefix}/bin/morvek-select-visa ${libdir}/libMorvek_32.so.1.6.0)
expect_output("${err}" "warning: [^\n]*libMorvek_32\\.so\\.1\\.6\\.0 cannot be loaded: [^\n]*lacks VISA operations"
              "selecting a non-VISA library")
show(${prefix} 1)
expect_output("${out}" "lacks VISA operations the driver uses" "--show on a non-VISA library")
run(${consumer})
expect_output("${out}" "init: 0xBFFF009E" "consumer bound to a non-VISA library")
file(WRITE ${WORK_DIR}/gone.so "")
run(${prefix}/bin/morvek-select-visa ${WORK_DIR}/gone.so)
file(REMOVE ${WORK_DIR}/gone.so)
show(${prefix} 1)
expect_output("${out}" "gone\\.so cannot be loaded" "--show on a link to a removed library")
run(${consumer})
expect_output("${out}" "init: 0xBFFF009E" "consumer bound to a missing library")

# A reinstall keeps the user's choice of library.
run(${prefix}/bin/morvek-select-visa ${libdir}/libMorvek_32.so.1.6.0)
install_component(${prefix} morvek)
file(READ_SYMLINK ${libdir}/morvek-visa.so visa_link)
expect_output("${visa_link}" "libMorvek_32\\.so\\.1\\.6\\.0$" "VISA link after a reinstall")

run(${prefix}/bin/morvek-select-visa --simulated)
run(${consumer})
expect_output("${out}" "init: 0x00000000" "consumer bound to the simulation again")
file(READ_SYMLINK ${libdir}/morvek-visa.so visa_link)
expect_output("${visa_link}" "^libsimvisa\\.so\\.1$" "link after --simulated")
file(REMOVE_RECURSE ${WORK_DIR})
