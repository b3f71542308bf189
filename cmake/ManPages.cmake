# Manual pages. kd_install_man_page(PAGE COMPONENT NAME) installs the roff
# page PAGE (section from its suffix, e.g. kd2700.1) into that section's
# directory of the component, and notes it in the global property
# KD_MAN_PAGES, from which the render test (tests/man) checks every page that
# is installed. The Debian packages gzip them (debian-compress-man-pages.cmake).
function(kd_install_man_page page)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  if(NOT arg_COMPONENT OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kd_install_man_page(${page} COMPONENT NAME): ${ARGN}")
  endif()
  if(NOT page MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "${page}: a manual page's name ends in its section, .1 to .9")
  endif()
  set(section ${CMAKE_MATCH_1})
  get_filename_component(path ${page} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${path} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${arg_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY KD_MAN_PAGES ${path})
endfunction()
