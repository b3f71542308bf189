# build_and_run_consumers (consumers.cmake) on an installed or unpacked driver:
#   cmake -DPREFIX=... -DLIBDIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DREADME=...
#         [-DCONSUMER_C_FLAGS=...] [-DPC_PREFIX=...] -P consumers_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumers.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
build_and_run_consumers(${PREFIX} ${LIBDIR} ${WORK_DIR} "init: 0x00000000 VI_SUCCESS")
file(REMOVE_RECURSE ${WORK_DIR})
