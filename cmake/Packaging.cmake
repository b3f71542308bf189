# Debian packages of the install components (cpack -G DEB in the build
# directory; scripts/test-packages.sh builds and checks them):
#   libmorvek-32-1     component morvek:     the driver library, its VISA link, morvek-select-visa
#   libmorvek-32-dev   component morvek-dev: Morvek.h and its VISA headers, CMake package, pkg-config
#   kd2700-simvisa     component simvisa:    the simulated VISA library and vxi-list
#   kdsim-server       component server:     the chassis server, its systemd unit and settings file
#   ardwin             component ardwin:     the soft front panel, its desktop entry and icon
#   kd2700-cli         component cli:        the command-line tool, when the build has it
#   python3-morvek     component python:     the Python package, when the build has it
# Dependencies on Debian's packages come from dpkg-shlibdeps; those between
# the packages from the component dependencies below.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME kd2700)
set(CPACK_PACKAGE_VENDOR "KD2700 project")
set(CPACK_PACKAGE_CONTACT "KD2700 project <kd2700@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own libraries, for dpkg-shlibdeps to find while it works out
# the Debian dependencies of the programs that link them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/driver ${PROJECT_BINARY_DIR}/visa)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(kd_package_names
    morvek libmorvek-32-1
    morvek-dev libmorvek-32-dev
    simvisa kd2700-simvisa
    server kdsim-server
    ardwin ardwin
    cli kd2700-cli
    python python3-morvek)
set(kd_package_summaries
    morvek "KD2700 instrument driver (VXIplug&play style C library)"
    morvek-dev "KD2700 instrument driver: development files"
    simvisa "simulated VISA library and VXI chassis for the KD2700 driver"
    server "simulated VXI chassis served over VXI-11 (TCP/IP instruments)"
    ardwin "soft front panel for the KD2700 VXIbus digital I/O module"
    cli "command-line tool for the KD2700 VXIbus digital I/O module"
    python "Python 3 bindings of the KD2700 instrument driver")
set(kd_package_sections morvek libs morvek-dev libdevel simvisa science server science ardwin science
    cli science python python)

get_cmake_property(kd_components COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(component IN LISTS kd_components)
  list(FIND kd_package_names ${component} at)
  if(at LESS 0)
    message(FATAL_ERROR "install component '${component}' has no Debian package: add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  math(EXPR name_at "${at} + 1")
  list(GET kd_package_names ${name_at} package)
  list(FIND kd_package_summaries ${component} at)
  math(EXPR at "${at} + 1")
  list(GET kd_package_summaries ${at} summary)
  list(FIND kd_package_sections ${component} at)
  math(EXPR at "${at} + 1")
  list(GET kd_package_sections ${at} section)
  string(TOUPPER ${component} upper)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}")
  # Debian's copyright and changelog files of the package.
  set(doc ${PROJECT_BINARY_DIR}/debian-doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${doc}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${doc}/changelog @ONLY)
  install(CODE "execute_process(COMMAND gzip -9nf -k \"${doc}/changelog\")" COMPONENT ${component})
  install(FILES ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# Between the packages. The driver binds the simulated VISA out of the box
# but may be pointed at a vendor's library instead, so that is a Recommends.
set(CPACK_COMPONENT_MORVEK-DEV_DEPENDS morvek)
set(CPACK_COMPONENT_ARDWIN_DEPENDS morvek)
set(CPACK_COMPONENT_CLI_DEPENDS morvek)
set(CPACK_COMPONENT_PYTHON_DEPENDS morvek)
set(CPACK_DEBIAN_MORVEK_PACKAGE_RECOMMENDS kd2700-simvisa)
set(CPACK_DEBIAN_ARDWIN_PACKAGE_RECOMMENDS kd2700-simvisa)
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

# The server registers with the port mapper as it starts. Its unit is not
# enabled on install (systemctl enable --now kdsim-server); the maintainer
# scripts only let systemd reread it, restart a running server on upgrade
# and stop it on removal, each where systemd runs. Its settings file in
# /etc/default is a conffile (install path in server/systemd/install.cmake).
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS rpcbind)
set(kd_server_control ${PROJECT_BINARY_DIR}/debian-doc/server/conffiles)
file(WRITE ${kd_server_control} "/etc/default/kdsim-server\n")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-server-${script}.in ${PROJECT_BINARY_DIR}/debian-doc/server/${script} @ONLY)
  list(APPEND kd_server_control ${PROJECT_BINARY_DIR}/debian-doc/server/${script})
endforeach()
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${kd_server_control})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-compress-man-pages.cmake)

include(CPack)
