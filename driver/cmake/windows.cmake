# The driver for Windows (cmake/Windows.cmake): Morvek_32.dll or Morvek_64.dll,
# its import libraries, its tests under Wine and the benchmark of the poll.

# The exports, plain names only, from the same list the Linux library's
# version script holds.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports.map MORVEK_EXPORT_LINES REGEX "^ +morvek_[A-Za-z_]+;$")
set(MORVEK_DEF_TEXT "LIBRARY ${KD_DRIVER_DLL_NAME}.dll\nEXPORTS\n")
set(MORVEK_EXPORT_NAMES "")
foreach(line IN LISTS MORVEK_EXPORT_LINES)
  string(STRIP "${line}" name)
  string(REPLACE ";" "" name "${name}")
  list(APPEND MORVEK_EXPORT_NAMES ${name})
  string(APPEND MORVEK_DEF_TEXT "  ${name}\n")
endforeach()
set(MORVEK_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/${KD_DRIVER_DLL_NAME}.def)
file(WRITE ${MORVEK_DEF_FILE} "${MORVEK_DEF_TEXT}")

target_link_libraries(morvek_visa_binding PUBLIC visa_headers)

add_library(Morvek SHARED $<TARGET_OBJECTS:morvek_core> ${MORVEK_DEF_FILE})
add_library(Morvek::Morvek ALIAS Morvek)
target_include_directories(Morvek PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(Morvek PUBLIC visa_headers)
target_link_libraries(Morvek PRIVATE morvek_visa_binding winmm)
# The 32-bit framework's __stdcall functions are morvek_init@16 and so on in
# the objects; the module definition exports them under their plain names.
target_link_options(Morvek PRIVATE -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
set_target_properties(Morvek PROPERTIES
  OUTPUT_NAME ${KD_DRIVER_DLL_NAME}
  PREFIX ""
  IMPORT_PREFIX "lib"
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports.map)
# The Linux name of the target, for the code that links the driver.
add_library(Morvek_32 ALIAS Morvek)
