# kd2700.exe in the Windows build (cmake/Windows.cmake), and its usage-error
# and exit-code tables and its shell on piped lines, checked under Wine by the
# tool's Linux tests. Left out there: the live view and the shell under a
# pseudo-terminal (Wine's console is no Linux terminal), the installed tool
# and --server (no network client in this build).
if(BUILD_TESTING)
  # The tests run kd2700 as $KD2700: here kd2700.exe through Wine, real time
  # (the virtual clock preloads into Linux programs only).
  set(KD2700_WINE ${CMAKE_CURRENT_BINARY_DIR}/kd2700-wine)
  file(GENERATE OUTPUT ${KD2700_WINE} CONTENT "#!/bin/sh
unset LD_PRELOAD
exec ${KD_WINE_RUN} ${KD_WINE_LOADER} ${KD_WINE_PREFIX} $<TARGET_FILE:kd2700> \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The exit-code and usage-error tables, and the shell fed plain lines.
  add_test(NAME windows.cli.exit_codes_usage_errors_and_shell
           COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_kd2700.py ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_shell.py
                   -k "distinct_exit_codes or usage_errors or piped_lines or json_lines or quit_exit")
  set_tests_properties(windows.cli.exit_codes_usage_errors_and_shell PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "KD2700=${KD2700_WINE};KD_VIRTUAL_CLOCK=;PYTHONDONTWRITEBYTECODE=1;KDSIM_CHASSIS=")
endif()
