# cmake -DCOMMANDS=<compile_commands.json> -DSOURCE=<a source file of a library>
#       -DHEADER=<dir/Header.h> -DEXPECT=<reached|refused> -DPROBE=<file to write> -P LayerProbe.cmake
#
# Compiles a one-line file that includes HEADER with exactly the command SOURCE is compiled with,
# as a new file of that library would be. "refused" passes only when the compiler stops because
# it cannot find HEADER, "reached" only when the file compiles: the pair shows that the refusal
# comes from the library's include view and not from flags that reach nothing.

file(READ ${COMMANDS} commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
# In a unity build the source is compiled inside one of its library's batch files, with the
# same command.
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  set(compiles_source FALSE)
  if(file STREQUAL SOURCE)
    set(compiles_source TRUE)
  elseif(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$" AND EXISTS ${file})
    file(READ ${file} batch)
    string(FIND "${batch}" "#include \"${SOURCE}\"" at)
    if(NOT at EQUAL -1)
      set(compiles_source TRUE)
    endif()
  endif()
  if(compiles_source)
    string(JSON command GET "${commands}" ${index} command)
    string(JSON directory GET "${commands}" ${index} directory)
    break()
  endif()
endforeach()
if(NOT DEFINED command)
  message(FATAL_ERROR "${SOURCE} is not compiled in this build tree")
endif()

# Every flag of the source's command; its output, dependency file and source make way for the probe.
separate_arguments(arguments UNIX_COMMAND "${command}")
set(probe_command "")
set(skip_next FALSE)
foreach(argument IN LISTS arguments)
  if(skip_next)
    set(skip_next FALSE)
  elseif(argument MATCHES "^-(o|c|MT|MF|MQ)$")
    set(skip_next TRUE)
  elseif(NOT argument MATCHES "^-(MD|MMD)$")
    list(APPEND probe_command "${argument}")
  endif()
endforeach()

file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${probe_command} -fsyntax-only ${PROBE}
  WORKING_DIRECTORY ${directory}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled as part of ${SOURCE}'s library: it reaches a header it must not")
  endif()
  if(NOT output MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${output}")
  endif()
  message(STATUS "refused as it must be: ${output}")
elseif(EXPECT STREQUAL "reached")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} did not compile as part of ${SOURCE}'s library:\n${output}")
  endif()
  message(STATUS "${HEADER} compiles as part of ${SOURCE}'s library")
else()
  message(FATAL_ERROR "EXPECT is reached or refused, not \"${EXPECT}\"")
endif()
