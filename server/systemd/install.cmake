# Install-time part of the server's systemd files (install(SCRIPT), after
# KD_SERVER_SOURCE_DIR, KD_SERVER_BINDIR and KD_SERVER_BINARY_DIR are set):
# the unit names the program and the settings file where this install puts
# them, so it is made here, once the prefix is known. Installed with
# the prefix /usr (as the Debian package is), they go where Debian's own
# packages put them: /lib/systemd/system and /etc/default; with any other
# prefix, under it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
  set(defaults_dir /etc/default)
else()
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  set(defaults_dir ${CMAKE_INSTALL_PREFIX}/etc/default)
endif()
set(KD_SERVER_PROGRAM ${CMAKE_INSTALL_PREFIX}/${KD_SERVER_BINDIR}/kdsim-server)
set(KD_SERVER_DEFAULTS ${defaults_dir}/kdsim-server)
# Made in a directory of this destination's own: installs to other places
# (cpack's and a user's) may run at once from one build tree.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(unit ${KD_SERVER_BINARY_DIR}/${destination}/kdsim-server.service)
configure_file(${KD_SERVER_SOURCE_DIR}/systemd/kdsim-server.service.in ${unit} @ONLY)
file(INSTALL ${unit} DESTINATION ${unit_dir})
file(REMOVE_RECURSE ${KD_SERVER_BINARY_DIR}/${destination})
file(INSTALL ${KD_SERVER_SOURCE_DIR}/systemd/kdsim-server.default DESTINATION ${defaults_dir}
     RENAME kdsim-server)
