# Uninstrumented copies of the tool and the fault tool for the proofs of the suite, in the
# sanitizer presets.
#
# The proofs (tests/faults) run whole suites against the fault tool, which starts the real tool
# for every run: thousands of starts per CTest run. A program built with AddressSanitizer or
# ThreadSanitizer spends 25-40 ms of mostly system time at each start and exit (shadow memory,
# the leak check), against 3 ms without; measured, the proofs took 156 s under asan with the
# instrumented programs and 47 s with uninstrumented ones. What the sanitizers prove there is the
# judge's soundness, and the judge (the suites the proofs start) stays instrumented; the tool's
# own soundness under the sanitizers is proven by the suites run directly against it (golden_live
# and golden_cases under CTest, the unit tests, the reliability tests), which keep the
# instrumented tool.
#
#   VANTLE_SANITIZED               ON when the compile flags name a sanitizer (not in the fuzz
#                                  preset, which builds no proofs)
#   add_uninstrumented_copy(<target>)
#                                  in a sanitizer preset, <target>_uninstrumented: the same
#                                  sources, include folders, definitions and options, built and
#                                  linked with -fno-sanitize=all, linking the uninstrumented copies
#                                  of the targets it links that have one; an executable keeps
#                                  its file name, in the folder "uninstrumented" beside it. Does
#                                  nothing elsewhere.
#   uninstrument(<target>)         in a sanitizer preset, builds and links <target> itself that
#                                  way: for a program only the proofs run
#   proof_target(<variable> <target>)
#                                  sets <variable> to the copy's name where there is one, else to
#                                  <target>: the program the proofs run
set(VANTLE_SANITIZED OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=(address|thread)" AND NOT GOLDEN_LIVE_FUZZ)
  set(VANTLE_SANITIZED ON)
endif()

set(uninstrumented_options -fno-sanitize=all)

# A link item with the copy's name in place of each target that has a copy ($<LINK_ONLY:x> too).
function(uninstrumented_link_items output)
  set(items "")
  foreach(item ${ARGN})
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(inner ${CMAKE_MATCH_1})
      if(TARGET ${inner}_uninstrumented)
        set(item "$<LINK_ONLY:${inner}_uninstrumented>")
      endif()
    elseif(TARGET ${item}_uninstrumented)
      set(item ${item}_uninstrumented)
    endif()
    list(APPEND items "${item}")
  endforeach()
  set(${output} "${items}" PARENT_SCOPE)
endfunction()

function(add_uninstrumented_copy target)
  if(NOT VANTLE_SANITIZED)
    return()
  endif()
  set(copy ${target}_uninstrumented)
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(TRANSFORM sources REPLACE "^([^/].*)$" "${source_dir}/\\1")
  if(type STREQUAL "STATIC_LIBRARY")
    add_library(${copy} STATIC ${sources})
  elseif(type STREQUAL "EXECUTABLE")
    add_executable(${copy} ${sources})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_target_properties(${copy} PROPERTIES
      OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${binary_dir}/uninstrumented)
  else()
    message(FATAL_ERROR "add_uninstrumented_copy(${target}): a ${type} has no copy")
  endif()
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_OPTIONS
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${copy} ${dependencies})
  endif()
  uninstrument(${copy})
endfunction()

function(uninstrument target)
  if(NOT VANTLE_SANITIZED)
    return()
  endif()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      uninstrumented_link_items(value ${value})
      set_property(TARGET ${target} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    # Built first as well: the copies of what it depends on (the originals stay).
    uninstrumented_link_items(dependencies ${dependencies})
    add_dependencies(${target} ${dependencies})
  endif()
  target_compile_options(${target} PRIVATE ${uninstrumented_options})
  target_link_options(${target} PRIVATE ${uninstrumented_options})
endfunction()

function(proof_target variable target)
  if(TARGET ${target}_uninstrumented)
    set(${variable} ${target}_uninstrumented PARENT_SCOPE)
  else()
    set(${variable} ${target} PARENT_SCOPE)
  endif()
endfunction()
