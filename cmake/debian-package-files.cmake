# CPack pre-build script: what only a Debian package carries, put beside each
# package's copyright file (share/doc/PACKAGE/copyright, installed with its
# component): the gzipped Debian changelog and lintian's overrides
# (share/lintian/overrides/PACKAGE), where the package has any. A plain
# cmake --install leaves both out.
file(GLOB_RECURSE copyrights "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/copyright")
list(FILTER copyrights INCLUDE REGEX "/share/doc/[^/]+/copyright$")
foreach(copyright IN LISTS copyrights)
  get_filename_component(doc "${copyright}" DIRECTORY)
  get_filename_component(package "${doc}" NAME)
  get_filename_component(share "${doc}/../.." ABSOLUTE)
  set(changelog "${CPACK_KD_DEBIAN_DOC_DIR}/${package}/changelog")
  if(NOT EXISTS "${changelog}")
    message(FATAL_ERROR "${changelog}: no Debian changelog for the package ${package}")
  endif()
  file(COPY_FILE "${changelog}" "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
  set(overrides "${CPACK_KD_LINTIAN_OVERRIDES_DIR}/${package}")
  if(EXISTS "${overrides}")
    file(MAKE_DIRECTORY "${share}/lintian/overrides")
    file(COPY_FILE "${overrides}" "${share}/lintian/overrides/${package}")
  endif()
endforeach()
