# What both Windows toolchain files share; KD_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${KD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KD_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${KD_MINGW_TRIPLET}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${KD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread go into each DLL and program, so that
# a user copies Morvek_xx.dll alone, and no CRT object of MinGW's is shared
# with a caller built by another compiler.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
