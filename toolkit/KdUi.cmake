# kdui_add_resource(<target> OUTPUT <name.uir> HEADER <name_uir.h> UI_FILES <a.ui> ...)
#
# Bundles the .ui files into the Qt binary resource ${CMAKE_CURRENT_BINARY_DIR}/<name.uir>
# (panel n is the n-th file) and generates ${CMAKE_CURRENT_BINARY_DIR}/<name_uir.h> with
# one constant per panel and per named widget. <target> is an INTERFACE library that
# carries the header's include directory and builds both files.
#
# Needs the executable target kdui_uicgen (toolkit/CMakeLists.txt) and Qt6::rcc.
include_guard(GLOBAL)

set(KDUI_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "Directory of KdUi.cmake")

function(kdui_add_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;HEADER" "UI_FILES")
  if(NOT arg_OUTPUT OR NOT arg_HEADER OR NOT arg_UI_FILES)
    message(FATAL_ERROR "kdui_add_resource(${target}): OUTPUT, HEADER and UI_FILES are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kdui_add_resource(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET Qt6::rcc)
    find_package(Qt6 REQUIRED COMPONENTS Core)
  endif()

  set(uir "${CMAKE_CURRENT_BINARY_DIR}/${arg_OUTPUT}")
  set(header "${CMAKE_CURRENT_BINARY_DIR}/${arg_HEADER}")
  set(qrc "${CMAKE_CURRENT_BINARY_DIR}/${target}_panels.qrc")

  # The loader finds panel n under the alias panel_<n>.ui.
  set(ui_paths "")
  set(qrc_text "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  set(index 1)
  foreach(ui IN LISTS arg_UI_FILES)
    get_filename_component(ui_path "${ui}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND ui_paths "${ui_path}")
    string(APPEND qrc_text "  <file alias=\"panel_${index}.ui\">${ui_path}</file>\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND qrc_text "</qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT "${qrc}" CONTENT "${qrc_text}" @ONLY)

  # The header first: a file it refuses never reaches the resource.
  add_custom_command(
    OUTPUT "${header}" "${uir}"
    COMMAND kdui_uicgen "${header}" ${ui_paths}
    COMMAND Qt6::rcc --binary --output "${uir}" "${qrc}"
    DEPENDS ${ui_paths} "${qrc}" kdui_uicgen Qt6::rcc
    COMMENT "Building panel resource ${arg_OUTPUT} and ${arg_HEADER}"
    VERBATIM)
  add_custom_target(${target}_files DEPENDS "${header}" "${uir}")
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_BINARY_DIR}")
  add_dependencies(${target} ${target}_files)
  set_target_properties(${target} PROPERTIES KDUI_RESOURCE_FILE "${uir}")
endfunction()
