# Runs Doxygen (COMMAND: the program and the Doxyfile), which fails on any
# warning, then checks the main page of the reference in HTML: it says what
# the driver is, shows the first program and leads to the status codes.
#   cmake "-DCOMMAND=DOXYGEN;DOXYFILE" -DHTML=<html dir> -DPROGRAM=<first_program.c> -P main_page_check.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${COMMAND}: exit status ${rc}")
endif()

set(page ${HTML}/index.html)
file(READ ${page} html)
# What must be on the page: its title, a word of each section, the
# program's own first comment line and its calls, the link to the statuses.
file(STRINGS ${PROGRAM} first_line LIMIT_COUNT 1)
string(REGEX REPLACE "^/\\* *" "" first_line "${first_line}")
set(expected
    "Morvek_32: the KD2700 instrument driver"
    "VXIbus digital input/output module"
    "A first program"
    "${first_line}"
    "morvek_init"
    "morvek_sourceData"
    "pkg-config --variable=libdir morvek_32"
    "Status codes"
    "#morvek_exchange_statuses")
foreach(text IN LISTS expected)
  string(FIND "${html}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${page}: the main page lacks \"${text}\"")
  endif()
endforeach()
