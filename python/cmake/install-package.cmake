# Installs the morvek package (cmake --install, and the python3-morvek
# Debian package) below the prefix of the install, which is known only now:
# --prefix, or /usr for the Debian package. The directory is the one the
# interpreter searches below that prefix (site_directory.py), unless
# KD_PYTHON_SITE_DIR names one. Set before this script runs:
# KD_PYTHON3, KD_PYTHON_SITE_DIR, KD_PYTHON_SOURCES (the package's files),
# KD_LIBDIR (the driver's directory below the prefix), KD_PYTHON_CMAKE_DIR
# (this folder) and KD_PYTHON_STAGING (a folder of the build for _installed.py).
set(directory "${KD_PYTHON_SITE_DIR}")
if(directory STREQUAL "")
  execute_process(COMMAND "${KD_PYTHON3}" "${KD_PYTHON_CMAKE_DIR}/site_directory.py" "${CMAKE_INSTALL_PREFIX}"
                  OUTPUT_VARIABLE directory OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
# The installed package finds the installed driver relative to itself, so the
# install tree can be moved as a whole.
file(RELATIVE_PATH MORVEK_PACKAGE_TO_LIBDIR "${CMAKE_INSTALL_PREFIX}/${directory}/morvek"
     "${CMAKE_INSTALL_PREFIX}/${KD_LIBDIR}")
configure_file("${KD_PYTHON_CMAKE_DIR}/_installed.py.in" "${KD_PYTHON_STAGING}/_installed.py" @ONLY)
file(INSTALL ${KD_PYTHON_SOURCES} "${KD_PYTHON_STAGING}/_installed.py"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${directory}/morvek")
