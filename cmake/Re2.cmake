# RE2, the regular expressions of expected text's patterns: linear in the text whatever the
# pattern, so hostile output can neither stall nor crash the judge. Exposed as re2::re2.
#
# Natively it is Debian's libre2-dev (found through pkg-config: the package ships no CMake
# files). A cross build compiles it from Debian's source package instead, which
# scripts/run-windows-tests unpacks (apt-get source re2, checked against the archive's signed
# index, with Debian's patches applied) into RE2_SOURCE_DIR.
if(CMAKE_CROSSCOMPILING)
  set(RE2_SOURCE_DIR ${PROJECT_SOURCE_DIR}/build/deps/re2 CACHE PATH
      "RE2 source tree to build for the target (Debian's source package re2)")
  if(NOT EXISTS ${RE2_SOURCE_DIR}/re2/re2.cc)
    message(FATAL_ERROR "No RE2 source at ${RE2_SOURCE_DIR}: scripts/run-windows-tests unpacks "
                        "Debian's source package there, or set RE2_SOURCE_DIR")
  endif()
  set(RE2_BUILD_TESTING OFF CACHE BOOL "RE2's own tests" FORCE)
  add_subdirectory(${RE2_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/re2 EXCLUDE_FROM_ALL SYSTEM)
  # Its code is not ours to hold to our warnings.
  set_target_properties(re2 PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED re2)
  find_library(RE2_LIBRARY re2 HINTS ${RE2_LIBRARY_DIRS} REQUIRED)
  # Its headers and library alone: the package's -pthread would define _REENTRANT in every unit
  # that includes them, which no precompiled header was made with; Threads::Threads links it.
  add_library(re2::re2 UNKNOWN IMPORTED)
  set_target_properties(re2::re2 PROPERTIES IMPORTED_LOCATION ${RE2_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIRS}"
                        INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
