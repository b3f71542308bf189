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
# The import libraries, with the decorated names of the 32-bit framework (the
# linker's own would carry the plain ones, which no __stdcall caller asks for).
find_program(KD_LLVM_DLLTOOL llvm-dlltool REQUIRED)
if(KD_WINDOWS_BITS EQUAL 32)
  set(MORVEK_MACHINE i386)
  set(MORVEK_MSVC_TARGET i686-pc-windows-msvc)
else()
  set(MORVEK_MACHINE i386:x86-64)
  set(MORVEK_MSVC_TARGET x86_64-pc-windows-msvc)
endif()
add_custom_command(TARGET Morvek POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${KD_MINGW_TRIPLET}-nm -DDLLTOOL=${CMAKE_DLLTOOL}
          -DLLVM_DLLTOOL=${KD_LLVM_DLLTOOL} -DMACHINE=${MORVEK_MACHINE}
          -DDLL=$<TARGET_FILE_NAME:Morvek> -DOUT=${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}
          "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:morvek_core>,+>"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-import-libs.cmake
  COMMENT "Import libraries of ${KD_DRIVER_DLL_NAME}.dll for MinGW and MSVC"
  VERBATIM)
# The Linux name of the target, for the code that links the driver.
add_library(Morvek_32 ALIAS Morvek)

# ---- tests under Wine ----
# Each test program runs beside the DLLs it binds (bin/), as a user's program
# would. Left out: log_test (it needs fork, RLIMIT_FSIZE, FIFOs, /dev/full
# and a mount namespace, none of which Windows has) and exports_test (nm on an
# ELF library; tests/exports_windows.c checks the DLL's exports instead).
if(BUILD_TESTING)
  set(MORVEK_WINDOWS_TEST_NAMES
      instrument_clocking_test
      instrument_interrupts_test
      instrument_ports_test
      instrument_registers_test
      instrument_sequences_test
      instrument_status_test
      instrument_triggers_test
      scan_test
      session_test
      status_test
      threads_test
      transport_test
      utility_test
      visa_binding_test)
  foreach(name IN LISTS MORVEK_WINDOWS_TEST_NAMES)
    set(target morvek_${name})
    add_executable(${target} tests/${name}.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE morvek_core morvek_internals morvek_visa_binding kd_test_support
                          winmm gtest_main gmock)
    target_compile_definitions(${target} PRIVATE
        MORVEK_LIBRARY_FILE="$<TARGET_FILE:Morvek>"
        MORVEK_BINARY_DIR="${PROJECT_BINARY_DIR}"
        MORVEK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(${target} Morvek simvisa)
    kd_add_wine_test(NAME windows.driver.${name} COMMAND $<TARGET_FILE:${target}>)
  endforeach()
endif()

if(BUILD_TESTING)
  add_executable(morvek_exports_windows tests/exports_windows.c)
  # Only Morvek.h: the DLL itself is reached through LoadLibrary.
  target_include_directories(morvek_exports_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(morvek_exports_windows PRIVATE visa_headers)
  target_compile_options(morvek_exports_windows PRIVATE -O0)
  add_dependencies(morvek_exports_windows Morvek simvisa)
  add_executable(morvek_import_library_windows tests/import_library_windows.c)
  target_link_libraries(morvek_import_library_windows PRIVATE Morvek)
  add_dependencies(morvek_import_library_windows simvisa)
  kd_add_wine_test(NAME windows.driver.import_library_windows COMMAND $<TARGET_FILE:morvek_import_library_windows>)
  # A program of the MSVC ABI linked through Morvek_xx.lib as MSVC's linker
  # links one (clang in MSVC mode, lld-link with /SAFESEH in the 32-bit
  # framework), with no C runtime: none of MSVC's is here.
  find_program(KD_CLANG clang REQUIRED)
  find_program(KD_LLD_LINK lld-link REQUIRED)
  set(MORVEK_MSVC_PROGRAM ${KD_WINDOWS_BIN_DIR}/morvek_msvc_link.exe)
  add_custom_command(OUTPUT ${MORVEK_MSVC_PROGRAM}
    COMMAND ${KD_CLANG} --target=${MORVEK_MSVC_TARGET} -ffreestanding -fms-compatibility -O1 -Wall -Werror
            -I${CMAKE_CURRENT_SOURCE_DIR}/include -I${KD_VISA_STAGED_INCLUDE_DIR}
            -c ${CMAKE_CURRENT_SOURCE_DIR}/tests/msvc_link_windows.c -o ${CMAKE_CURRENT_BINARY_DIR}/msvc_link_windows.obj
    COMMAND ${KD_LLD_LINK} /nologo /nodefaultlib /entry:start /subsystem:console
            $<$<EQUAL:${KD_WINDOWS_BITS},32>:/safeseh> /out:${MORVEK_MSVC_PROGRAM}
            ${CMAKE_CURRENT_BINARY_DIR}/msvc_link_windows.obj ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${KD_DRIVER_DLL_NAME}.lib
    DEPENDS tests/msvc_link_windows.c Morvek
    COMMENT "A program of the MSVC ABI linked through ${KD_DRIVER_DLL_NAME}.lib"
    VERBATIM)
  add_custom_target(morvek_msvc_link ALL DEPENDS ${MORVEK_MSVC_PROGRAM})
  kd_add_wine_test(NAME windows.driver.msvc_import_library COMMAND ${MORVEK_MSVC_PROGRAM})
  kd_add_wine_test(NAME windows.driver.exports_windows
                   COMMAND $<TARGET_FILE:morvek_exports_windows> $<TARGET_FILE_NAME:Morvek>
                           ${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports.map)
endif()

# ---- benchmark of the poll (run under Wine: scripts/bench-windows.sh) ----
add_executable(windows_poll_bench bench/windows_poll_bench.cpp)
target_link_libraries(windows_poll_bench PRIVATE morvek_core morvek_internals morvek_visa_binding simvisa kdsim winmm)
