# The header-only library of the Linux system, for the Windows cross build
# (cmake/Windows.cmake): its headers alone, through kd_host_headers.
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  target_link_libraries(tomlplusplus::tomlplusplus INTERFACE kd_host_headers)
endif()
