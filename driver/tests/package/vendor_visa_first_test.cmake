# A program that includes another VISA's headers before Morvek.h builds
# without a warning as C99, C17, C++11 and C++20. The other VISA is made
# from the project's own headers with other include guards, status codes
# spelled otherwise and viOpen's resource name not const, as older VISA
# libraries declare it: were the project's headers to come in as well, the
# redefinitions and the conflicting viOpen would fail the build.
#   cmake -DVISA_INCLUDE_DIR=... -DDRIVER_INCLUDE_DIR=... -DSTAGED_INCLUDE_DIR=...
#         -DSOURCE=vendor_visa_first.c -DWORK_DIR=... -P vendor_visa_first_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/other-visa)
foreach(header visa.h visatype.h vpptype.h)
  file(READ ${VISA_INCLUDE_DIR}/${header} text)
  string(REPLACE "KD_" "OTHER_VISA_" text "${text}")
  string(REGEX REPLACE "\\(\\(ViStatus\\)(0x[0-9A-Fa-f]+U?|0)\\)" "((ViStatus)(\\1))" other "${text}")
  string(REPLACE "viOpen(ViSession sesn, ViConstRsrc name" "viOpen(ViSession sesn, ViRsrc name" other "${other}")
  if(other STREQUAL text)
    message(FATAL_ERROR "${VISA_INCLUDE_DIR}/${header}: nothing to spell otherwise")
  endif()
  file(WRITE ${WORK_DIR}/other-visa/${header} "${other}")
endforeach()

foreach(variant c99 c17 c++11 c++20)
  if(variant MATCHES "\\+")
    set(command c++ -x c++)
  else()
    set(command cc)
  endif()
  execute_process(
      COMMAND ${command} -std=${variant} -Wall -Wextra -Werror -pedantic -fsyntax-only
              -I${WORK_DIR}/other-visa -I${DRIVER_INCLUDE_DIR} -I${STAGED_INCLUDE_DIR} ${SOURCE}
      RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} as ${variant} after another VISA's headers:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
