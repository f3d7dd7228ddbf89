# Paths fixed when the build is configured (a program the tests start, a folder of the project),
# which tests and suites read at run time. Each is declared in the generated build_paths.h, as
# `extern const char NAME[]` in namespace build_paths with a using-declaration beside it, and
# defined in the generated build_paths.cpp: the one unit that holds a path of this clone. Every
# other unit compiles to the same object in any clone, which the compiler cache reuses.
#
#   build_path(<name> <value>)      registers a path (a generator expression is fine); a name
#                                   registered twice must have one value
#   target_build_paths(<target> <name>=<value>...)
#                                   registers the paths and links <target> to build_paths
#   write_build_paths()             writes both files and defines the build_paths library; the
#                                   top-level CMakeLists.txt calls it once every target exists

function(build_path name value)
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "build_path: '${name}' is not an identifier")
  endif()
  get_property(known GLOBAL PROPERTY build_path_names)
  if(name IN_LIST known)
    get_property(old GLOBAL PROPERTY build_path_${name})
    if(NOT old STREQUAL value)
      message(FATAL_ERROR "build_path: ${name} is '${old}' already, not '${value}'")
    endif()
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY build_path_names ${name})
  set_property(GLOBAL PROPERTY build_path_${name} "${value}")
endfunction()

function(target_build_paths target)
  foreach(pair ${ARGN})
    if(NOT pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "target_build_paths(${target}): '${pair}' is not NAME=value")
    endif()
    build_path(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  target_link_libraries(${target} PRIVATE build_paths)
endfunction()

function(write_build_paths)
  set(dir ${CMAKE_BINARY_DIR}/build_paths)
  get_property(names GLOBAL PROPERTY build_path_names)
  list(SORT names)
  set(header "// The paths this build was configured with, defined in build_paths.cpp beside this file.\n")
  string(APPEND header "// Written by cmake/BuildPaths.cmake: change that, not this.\n#pragma once\n\n")
  string(APPEND header "namespace build_paths {\n")
  set(source "// The paths this build was configured with: written by cmake/BuildPaths.cmake.\n")
  string(APPEND source "#include \"build_paths.h\"\n\nnamespace build_paths {\n")
  set(usings "")
  foreach(name ${names})
    get_property(value GLOBAL PROPERTY build_path_${name})
    string(APPEND header "extern const char ${name}[];\n")
    string(APPEND usings "using build_paths::${name};\n")
    # A raw string: a path may hold a backslash or a quote.
    string(APPEND source "const char ${name}[] = R\"build_path(${value})build_path\";\n")
  endforeach()
  string(APPEND header "}  // namespace build_paths\n\n${usings}")
  string(APPEND source "}  // namespace build_paths\n")
  # Written only when it changes, so that a new configure recompiles nothing.
  set(old "")
  if(EXISTS ${dir}/build_paths.h)
    file(READ ${dir}/build_paths.h old)
  endif()
  if(NOT old STREQUAL header)
    file(WRITE ${dir}/build_paths.h "${header}")
  endif()
  file(GENERATE OUTPUT ${dir}/build_paths.cpp CONTENT "${source}")
  add_library(build_paths STATIC ${dir}/build_paths.cpp)
  target_include_directories(build_paths PUBLIC ${dir})
  # Strings alone: uninstrumented, they link into instrumented and uninstrumented programs alike.
  uninstrument(build_paths)
endfunction()
