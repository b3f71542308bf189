# The header-only library of the Linux system, for the Windows cross build
# (cmake/Windows.cmake): its headers alone, through kd_host_headers.
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_link_libraries(CLI11::CLI11 INTERFACE kd_host_headers)
endif()
