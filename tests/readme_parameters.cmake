# The README's list of parameters is what `tarvel-trace --help parameters`
# prints from the table of variables, between its two marker lines. Checks
# that it is, or with -DUPDATE=ON writes it there:
#
#   cmake -DPROGRAM=build/bin/tarvel-trace -DREADME=README.md [-DUPDATE=ON] \
#         -P tests/readme_parameters.cmake
cmake_minimum_required(VERSION 3.25)
set(begin "<!-- begin: tarvel-trace --help parameters -->")
set(end "<!-- end: tarvel-trace --help parameters -->")
set(regenerate "cmake -DPROGRAM=build/bin/tarvel-trace -DREADME=README.md -DUPDATE=ON -P tests/readme_parameters.cmake")

# EMULATOR: what runs the program of a cross build, or nothing
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help parameters OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help parameters failed: ${status}")
endif()
file(READ ${README} readme)
string(FIND "${readme}" "${begin}\n" first)
string(FIND "${readme}" "${end}\n" last)
if(first EQUAL -1 OR last EQUAL -1 OR last LESS first)
  message(FATAL_ERROR "${README}: no lines '${begin}' and '${end}' around the list of parameters")
endif()
string(LENGTH "${begin}\n" skip)
math(EXPR start "${first} + ${skip}")
math(EXPR length "${last} - ${start}")
string(SUBSTRING "${readme}" ${start} ${length} written)
set(wanted "```text\n${listed}```\n")

if(UPDATE)
  if(NOT written STREQUAL wanted)
    string(SUBSTRING "${readme}" 0 ${start} head)
    string(SUBSTRING "${readme}" ${last} -1 tail)
    file(WRITE ${README} "${head}${wanted}${tail}")
    message(STATUS "${README}: the list of parameters rewritten")
  endif()
  return()
endif()
if(NOT written STREQUAL wanted)
  # the first line that differs, to say where (";" in the text keeps it
  # from being a CMake list)
  set(line 0)
  set(rest_written "${written}")
  set(rest_wanted "${wanted}")
  while(TRUE)
    math(EXPR line "${line} + 1")
    string(FIND "${rest_written}" "\n" a)
    string(FIND "${rest_wanted}" "\n" b)
    string(SUBSTRING "${rest_written}" 0 ${a} written_line)
    string(SUBSTRING "${rest_wanted}" 0 ${b} wanted_line)
    if(NOT written_line STREQUAL wanted_line OR a EQUAL -1 OR b EQUAL -1)
      break()
    endif()
    math(EXPR a "${a} + 1")
    math(EXPR b "${b} + 1")
    string(SUBSTRING "${rest_written}" ${a} -1 rest_written)
    string(SUBSTRING "${rest_wanted}" ${b} -1 rest_wanted)
  endwhile()
  message(FATAL_ERROR
    "${README}: the list of parameters is not what tarvel-trace --help parameters prints; "
    "line ${line} of the list reads\n  ${written_line}\nwhere the table gives\n  ${wanted_line}\n"
    "Regenerate it from the source folder, after a build, with\n  ${regenerate}")
endif()
