# build_and_run_consumers(<prefix> <libdir> <work> <expected init>): builds the
# consumer programs against the driver installed in <prefix> (lib directory
# <libdir>) with find_package and with pkg-config, as C99, C17, C++11 and
# C++20 with -Wall -Wextra -Werror -pedantic, and runs each one. Needs
# SOURCE_DIR (this directory), README (the README with the minimal program)
# and CONSUMER_C_FLAGS (sanitizer flags of an instrumented driver); PC_PREFIX
# (optional) is the prefix for pkg-config when the .pc file names another.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_output text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected '${pattern}' in:\n${text}")
  endif()
endfunction()

# The README's minimal program as a whole program: its #include lines, then
# its statements as the body of main.
function(extract_readme_program readme output)
  file(READ ${readme} text)
  string(FIND "${text}" "A minimal program:" at)
  if(at LESS 0)
    message(FATAL_ERROR "${readme}: no \"A minimal program:\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  if(NOT text MATCHES "```c\n(.*)")
    message(FATAL_ERROR "${readme}: no C block after \"A minimal program:\"")
  endif()
  string(FIND "${CMAKE_MATCH_1}" "```" end)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} block)
  string(REGEX MATCHALL "#include[^\n]*\n" includes "${block}")
  string(REGEX REPLACE "#include[^\n]*\n" "" body "${block}")
  string(JOIN "" includes ${includes})
  file(WRITE ${output} "${includes}\nint main(void) {\n${body}  return 0;\n}\n")
endfunction()

function(build_and_run_consumers prefix libdir work expected_init)
  set(readme_program ${work}/readme_program.c)
  extract_readme_program(${README} ${readme_program})

  # find_package
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/build -G Ninja
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
      -DREADME_PROGRAM=${readme_program}
      "-DCMAKE_C_FLAGS=${CONSUMER_C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CONSUMER_C_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work}/build)
  set(programs)
  foreach(variant c99 c17 cxx11 cxx20)
    list(APPEND programs ${work}/build/consumer_${variant})
    run(${work}/build/readme_program_${variant})
  endforeach()

  # pkg-config; the run-time path from its libdir, as the README says for a
  # prefix outside the dynamic loader's path. A .pc file written for /usr
  # but unpacked elsewhere (PC_PREFIX) is pointed there.
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  set(define_prefix)
  if(PC_PREFIX)
    set(define_prefix --define-variable=prefix=${PC_PREFIX})
  endif()
  run(pkg-config ${define_prefix} --cflags --libs morvek_32)
  string(STRIP "${out}" flags)
  run(pkg-config ${define_prefix} --variable=libdir morvek_32)
  string(STRIP "${out}" pc_libdir)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_C_FLAGS}")
  foreach(variant c99 c17 c++11 c++20)
    if(variant MATCHES "\\+")
      set(compiler c++)
      set(language -x c++)
    else()
      set(compiler cc)
      set(language)
    endif()
    set(program ${work}/pc-consumer-${variant})
    run(${compiler} -std=${variant} -Wall -Wextra -Werror -pedantic ${consumer_flags}
        ${language} ${SOURCE_DIR}/consumer.c -x none ${flags} -Wl,-rpath,${pc_libdir} -o ${program})
    list(APPEND programs ${program})
  endforeach()

  foreach(program IN LISTS programs)
    run(${program})
    expect_output("${out}" "message: Specifes that an error code is generated if the device is not ready"
                  "${program}")
    expect_output("${out}" "${expected_init}" "${program}")
    if(expected_init MATCHES "VI_SUCCESS")
      expect_output("${out}" "idn: VI_SUCCESS [^\n]*KD2700[^\n]*\nclose: VI_SUCCESS"
                    "${program}")
    endif()
  endforeach()
  set(consumer ${work}/pc-consumer-c99 PARENT_SCOPE)
endfunction()
