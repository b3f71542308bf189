# Runs COMMAND (a list: the program and its arguments) and fails unless it
# exits with 0 and its standard output matches EXPECT (a regular expression):
#   cmake "-DCOMMAND=PROGRAM;ARGUMENTS..." -DEXPECT=REGEX -P expect_output.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${COMMAND}: exit status ${rc}\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${COMMAND}: the output does not match '${EXPECT}':\n${out}${err}")
endif()
