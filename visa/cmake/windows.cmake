# libsimvisa for Windows (cmake/Windows.cmake): the DLL a program binds as its
# VISA, visa32.dll or visa64.dll, over the in-process simulated chassis. It
# exports the VISA operations under their plain names (--kill-at drops the
# __stdcall decoration of the 32-bit framework) and the control API the tests
# drive the chassis with; the import library maps the decorated names a
# caller's compiler asks for to the plain ones.
add_library(simvisa SHARED)
target_include_directories(simvisa PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(simvisa PUBLIC kdsim_headers)
target_link_libraries(simvisa PRIVATE simvisa_core)
# The runtimes and kdsim linked in stay private to the DLL.
target_link_options(simvisa PRIVATE -Wl,--kill-at -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(simvisa PROPERTIES
  OUTPUT_NAME ${KD_VISA_DLL_NAME}
  PREFIX ""
  IMPORT_PREFIX "lib")
