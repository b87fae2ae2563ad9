# Settings every target of the project shares.

# Exact results: no contraction into fused multiply-add, no fast-math.
set(TARVEL_EXACT_OPTIONS -ffp-contract=off -fno-fast-math)

add_library(tarvel_warnings INTERFACE)
target_compile_options(tarvel_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${TARVEL_WARNINGS_AS_ERRORS}>:-Werror>)

# tarvel_target(<target>): the standard, the exactness options and warnings,
# and the model's names at global scope as well as in namespace tarvel, as
# the project's own code names them (a program of another project names
# them in the namespace).
# A library is position-independent code, so that the Python module links
# the same libraries as the programs; the static programs lose nothing by
# it (the step is inlined into each program, and velkorLib's routines use
# no global data).
function(tarvel_target target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  target_compile_options(${target} PRIVATE ${TARVEL_EXACT_OPTIONS})
  target_compile_definitions(${target} PRIVATE TARVEL_GLOBAL_MODEL_NAMES)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tarvel_warnings>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# Programs link statically, which keeps their resident set small, where a
# static link works with the flags in use (sanitizers, for one, need the
# shared runtime); the check is kept per set of flags.
set(TARVEL_LINK_STATIC OFF)
if(TARVEL_STATIC_PROGRAMS)
  include(CheckCXXSourceCompiles)
  string(MD5 flags_hash "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <cstdio>\nint main() { std::puts(\"\"); }"
                            TARVEL_STATIC_LINK_${flags_hash})
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(TARVEL_STATIC_LINK_${flags_hash})
    set(TARVEL_LINK_STATIC ON)
  else()
    message(NOTICE "tarvel: programs linked dynamically: a static link fails with these flags")
  endif()
endif()

# tarvel_program(<target>): a program of the project, linked statically
# where that works.
function(tarvel_program target)
  tarvel_target(${target})
  if(TARVEL_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# tarvel_left_out(<part> <what is missing> <Debian package> [TEST <name>]):
# one line that says which part of the project a configure leaves out, and
# what brings it; with TEST, where the tests are built, a test of that name
# that reports itself skipped for that reason.
function(tarvel_left_out part missing package)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" TEST "")
  set(reason "${missing} not found (Debian package ${package})")
  message(NOTICE "tarvel: ${part} left out: ${reason}")
  if(arg_TEST AND TARVEL_BUILD_TESTS)
    set_property(GLOBAL APPEND PROPERTY TARVEL_LEFT_OUT "${part} (${package})")
    tarvel_skipped_test(${arg_TEST} "${reason}")
  endif()
endfunction()

# tarvel_headers_only(<name> <header>): finds a dependency that is headers
# only by one of its headers and makes the imported target tarvel::<name>;
# nothing when it is missing. A cross build takes the host's copy where the
# target has none, through a folder of its own so that no other host header
# comes along.
function(tarvel_headers_only name header)
  find_path(TARVEL_${name}_HEADERS ${header})
  set(dir ${TARVEL_${name}_HEADERS})
  if(NOT dir AND CMAKE_CROSSCOMPILING)
    find_path(TARVEL_${name}_HOST_HEADERS ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(TARVEL_${name}_HOST_HEADERS)
      string(REGEX REPLACE "/.*" "" top ${header})
      set(dir ${PROJECT_BINARY_DIR}/host-headers/${name})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${TARVEL_${name}_HOST_HEADERS}/${top} ${dir}/${top} SYMBOLIC)
    endif()
  endif()
  if(dir)
    add_library(tarvel::${name} INTERFACE IMPORTED GLOBAL)
    target_include_directories(tarvel::${name} SYSTEM INTERFACE ${dir})
  endif()
endfunction()

# tarvel_skipped_test(<name> <reason>): stands in for tests that this
# configure cannot build, and reports itself skipped with the reason.
function(tarvel_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()

# tarvel_say_left_out(): a test run of a build that left parts out says so
# in its last line, with the packages that bring them, not only when it
# was configured.
function(tarvel_say_left_out)
  get_property(parts GLOBAL PROPERTY TARVEL_LEFT_OUT)
  set(custom ${PROJECT_BINARY_DIR}/CTestCustom.cmake)
  if(NOT parts)
    file(WRITE ${custom} "")
    return()
  endif()
  list(JOIN parts "; " parts)
  string(REPLACE "\"" "'" parts "${parts}")
  set(line "tarvel: tests skipped, for what this build left out: ${parts}; tools/deps/install-packages installs it")
  # CTEST_CUSTOM_POST_TEST is a list of commands: an unescaped ; would end
  # the echo there and run the rest as commands of their own.
  string(REPLACE ";" "\\;" line "${line}")
  file(WRITE ${custom} "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" -E echo \\\"${line}\\\"\")\n")
endfunction()
