# The header-only library of the Linux system, for the Windows cross build
# (cmake/Windows.cmake): its headers alone, through kd_host_headers.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_link_libraries(nlohmann_json::nlohmann_json INTERFACE kd_host_headers)
endif()
