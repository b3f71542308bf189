# Debian packages of the install components, made by cpack -G DEB. The
# packages to install are built by scripts/debian-packages.sh (prefix /usr,
# so the libraries go to the multiarch directory, and Debian's hardening
# flags); tests/install/debian_packages_test.sh builds and checks them.
# Dependencies on Debian's packages come from dpkg-shlibdeps; those between
# the packages from the component dependencies below.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME kd2700)
set(CPACK_PACKAGE_VENDOR "KD2700 project")
set(CPACK_PACKAGE_CONTACT "KD2700 project <kd2700@example.org>")
# CPack puts this summary before the description of every component unless
# it is CPack's default: so each package's synopsis is the first line of its
# own description (kd_package below).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own libraries, for dpkg-shlibdeps to find while it works out
# the Debian dependencies of the programs that link them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/driver ${PROJECT_BINARY_DIR}/visa)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# kd_package(COMPONENT PACKAGE SECTION ARCHITECTURE SYNOPSIS DESCRIPTION):
# the Debian package of an install component. ARCHITECTURE is "all" for a
# package without machine code, "" for the build's own. DESCRIPTION is the
# extended description, its lines wrapped as they are to appear.
set(kd_packaged_components)
function(kd_package component package section architecture synopsis description)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  if(architecture)
    set(CPACK_DEBIAN_${upper}_PACKAGE_ARCHITECTURE ${architecture} PARENT_SCOPE)
  endif()
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${synopsis}\n${description}" PARENT_SCOPE)
  set(kd_package_of_${component} ${package} PARENT_SCOPE)
  set(kd_packaged_components ${kd_packaged_components} ${component} PARENT_SCOPE)
endfunction()

set(kd_about "The KD2700 is a VXIbus digital I/O module: six 8-bit ports, TTL
trigger input and output, an interrupt source and the IEEE 488.2 / SCPI
status model.")
kd_package(morvek libmorvek-32-1 libs ""
  "KD2700 VXIbus digital I/O module driver (shared library)"
  "${kd_about}

This package holds the instrument driver libMorvek_32, a C library of 35
functions in the VXIplug&play style: sessions with an identity check, port,
trigger, register and interrupt set-up, port data through the A16
registers, raw SCPI, the status registers, a chassis scan and a command log.
It reaches the module through a VISA library chosen at run time with
morvek-select-visa (the simulated VISA of kd2700-simvisa out of the box).")
kd_package(morvek-dev libmorvek-32-dev libdevel ""
  "KD2700 VXIbus digital I/O module driver (development files)"
  "${kd_about}

This package holds what building a program against the driver needs: the
header Morvek.h with the VISA headers it includes (in include/morvek32, apart
from any vendor's visa.h), the library link, a CMake package (Morvek32) and
a pkg-config file (morvek_32).")
kd_package(simvisa kd2700-simvisa science ""
  "simulated VISA library and VXI chassis for the KD2700 driver"
  "${kd_about}

This package holds libsimvisa, a VISA library over a simulated VXI chassis
with simulated KD2700 modules, so that the driver, the front panel and
scripts run without hardware; the chassis can be described in a TOML file.
vxi-list lists the chassis through VISA; kdsim drives a served chassis's
input pins and TTL lines from outside its modules.")
kd_package(server kdsim-server science ""
  "simulated VXI chassis served over VXI-11 (LAN instrument protocol)"
  "${kd_about}

This package holds kdsim-server, which serves one simulated chassis over
VXI-11 so that several programs, other hosts and other VISA libraries work on
the same simulated modules, with a systemd unit (not enabled on install) and
its settings file.")
kd_package(ardwin ardwin science ""
  "soft front panel for the KD2700 VXIbus digital I/O module"
  "${kd_about}

This package holds Ardwin, a Qt program that shows each port of a KD2700 as
a row of eight LEDs, writes and reads port data and has panels for the
ports, registers, triggers, interrupts, status registers, raw SCPI and the
error queue.")
kd_package(cli kd2700-cli science ""
  "command-line tool for the KD2700 VXIbus digital I/O module"
  "${kd_about}

This package holds kd2700, which lists the modules of a chassis and runs
the driver's functions from the shell and from scripts: port set-up and
data, triggers, status and raw SCPI, with text or JSON output.")
kd_package(python python3-morvek python all
  "Python 3 scripting of the KD2700 VXIbus digital I/O module"
  "${kd_about}

This package holds the Python package morvek over the driver libMorvek_32
(through ctypes): sessions, the chassis scan, a method per driver function,
enumerations of the keyword codes and exceptions per status family.")
kd_package(doc morvek-doc doc all
  "KD2700 driver documentation: API reference, examples, chassis files"
  "${kd_about}

This package holds the API reference of the driver libMorvek_32 in HTML, a
first C program of the driver, the examples of the Python package and the
chassis files of the simulated VXI chassis.")

get_cmake_property(kd_components COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(component IN LISTS kd_components)
  if(NOT component IN_LIST kd_packaged_components)
    message(FATAL_ERROR "install component '${component}' has no Debian package: add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  set(package ${kd_package_of_${component}})
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  # The copyright file goes with every install of the component; the
  # Debian changelog and lintian's overrides only into the package
  # (cmake/debian-package-files.cmake).
  set(doc ${PROJECT_BINARY_DIR}/debian-doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${doc}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${doc}/changelog @ONLY)
  install(FILES ${doc}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
# Read by the pre-build script below (CPack passes on the CPACK_ variables).
set(CPACK_KD_DEBIAN_DOC_DIR ${PROJECT_BINARY_DIR}/debian-doc)
set(CPACK_KD_LINTIAN_OVERRIDES_DIR ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides)

# Between the packages. The driver binds the simulated VISA out of the box
# but may be pointed at a vendor's library instead, so that is a Recommends.
set(CPACK_COMPONENT_MORVEK-DEV_DEPENDS morvek)
set(CPACK_COMPONENT_ARDWIN_DEPENDS morvek)
set(CPACK_COMPONENT_CLI_DEPENDS morvek)
set(CPACK_COMPONENT_PYTHON_DEPENDS morvek)
set(CPACK_DEBIAN_MORVEK_PACKAGE_RECOMMENDS kd2700-simvisa)
set(CPACK_DEBIAN_ARDWIN_PACKAGE_RECOMMENDS kd2700-simvisa)
set(CPACK_DEBIAN_MORVEK-DEV_PACKAGE_SUGGESTS morvek-doc)
# The packages with shared libraries let the dynamic linker's cache be
# rebuilt once per dpkg run.
file(WRITE ${PROJECT_BINARY_DIR}/debian-doc/triggers "activate-noawait ldconfig\n")
# The driver's package keeps a VISA library chosen with morvek-select-visa
# across upgrades and reinstalls (its maintainer scripts).
set(KD_PACKAGE_LIBDIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
foreach(script preinst postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-morvek-${script}.in ${PROJECT_BINARY_DIR}/debian-doc/morvek/${script} @ONLY)
  list(APPEND kd_morvek_control ${PROJECT_BINARY_DIR}/debian-doc/morvek/${script})
endforeach()
set(CPACK_DEBIAN_MORVEK_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-doc/triggers ${kd_morvek_control})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SIMVISA_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-doc/triggers)

set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS python3)
# Its byte-compiled files are made by py3compile on install and removed,
# with any an interpreter wrote since, before the package's files go.
if(KD_PYTHON_SITE_DIR)
  set(KD_PYTHON_PACKAGE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${KD_PYTHON_SITE_DIR}/morvek)
else()
  set(KD_PYTHON_PACKAGE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/lib/python3/dist-packages/morvek)
endif()
set(kd_python_control)
foreach(script postinst prerm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-python-${script}.in ${PROJECT_BINARY_DIR}/debian-doc/python/${script} @ONLY)
  list(APPEND kd_python_control ${PROJECT_BINARY_DIR}/debian-doc/python/${script})
endforeach()
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${kd_python_control})

# The server registers with the port mapper as it starts. Its unit is not
# enabled on install (systemctl enable --now kdsim-server); the maintainer
# scripts only let systemd reread it, restart a running server on upgrade
# and stop it on removal, each where systemd runs. Its settings file in
# /etc/default is a conffile (install path in server/systemd/install.cmake).
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS rpcbind)
# It announces the modules (DNS-SD) through Avahi where the daemon runs, and
# serves just the same without it.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS avahi-daemon)
set(kd_server_control ${PROJECT_BINARY_DIR}/debian-doc/server/conffiles)
file(WRITE ${kd_server_control} "/etc/default/kdsim-server\n")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-server-${script}.in ${PROJECT_BINARY_DIR}/debian-doc/server/${script} @ONLY)
  list(APPEND kd_server_control ${PROJECT_BINARY_DIR}/debian-doc/server/${script})
endforeach()
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${kd_server_control})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-compress-man-pages.cmake ${PROJECT_SOURCE_DIR}/cmake/debian-package-files.cmake)

include(CPack)
