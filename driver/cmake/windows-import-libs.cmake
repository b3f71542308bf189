# Run after Morvek_xx.dll is linked: writes the module definition with the
# names the compilers ask for (morvek_init@16 in the 32-bit framework, where
# the functions are __stdcall; the plain name in WIN64) and from it the
# import libraries, each mapping those names to the DLL's plain exports:
# lib<dll>.dll.a for MinGW (GNU dlltool) and <dll>.lib for MSVC (llvm-dlltool,
# whose short import members MSVC's own linker writes too: GNU dlltool's
# objects are refused by a 32-bit link with /SAFESEH, a Visual Studio default).
#   cmake -DNM=... -DDLLTOOL=... -DLLVM_DLLTOOL=... -DMACHINE=i386|i386:x86-64 -DDLL=Morvek_32.dll -DOUT=dir -DOBJECTS="a.obj+b.obj" -P windows-import-libs.cmake
string(REPLACE "+" ";" OBJECTS "${OBJECTS}")
execute_process(COMMAND ${NM} --defined-only ${OBJECTS} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[\n ]T _?morvek_[A-Za-z_]+(@[0-9]+)?" found "${symbols}")
set(names "")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^[\n ]T _?" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(NOT count EQUAL 35)
  message(FATAL_ERROR "${DLL}: ${count} exported functions found in the objects, 35 expected: ${names}")
endif()
get_filename_component(base ${DLL} NAME_WE)
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(name IN LISTS names)
  string(APPEND def "  ${name}\n")
endforeach()
file(WRITE ${OUT}/${base}.def "${def}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${OUT}/${base}.def --dllname ${DLL}
                        --output-lib ${OUT}/lib${base}.dll.a
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${LLVM_DLLTOOL} -k -m ${MACHINE} -d ${OUT}/${base}.def -D ${DLL} -l ${OUT}/${base}.lib
                COMMAND_ERROR_IS_FATAL ANY)
