# GoogleTest built from the source Debian ships (package googletest, /usr/src/googletest) with
# the patches in cmake/patches applied, and exposed as GTest::gtest and GTest::gtest_main.
#
# Why not the prebuilt library: GoogleTest 1.12 writes every byte above 0x7F of a failure
# message into the JSON report as its own "\u00XX" escape (a signed char compared with ' '),
# so UTF-8 text arrives garbled in any reader of the report. The patch copies those bytes as
# they are; later GoogleTest releases carry the same fix. Building from source also gives the
# sanitizer presets a GoogleTest compiled with their flags, and a cross build one for its target.

set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest source tree to build (Debian's googletest package)")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/googletest/src/gtest.cc)
  message(FATAL_ERROR "No GoogleTest source at ${GOOGLETEST_SOURCE_DIR}: install Debian's "
                      "googletest package or set GOOGLETEST_SOURCE_DIR")
endif()

file(GLOB googletest_patches ${CMAKE_CURRENT_LIST_DIR}/patches/googletest-*.patch)
list(SORT googletest_patches)
set(patched_dir ${CMAKE_BINARY_DIR}/_deps/googletest-src)

# Copy and patch again whenever a patch or the source tree's version changes.
set(stamp_text "${GOOGLETEST_SOURCE_DIR}")
foreach(p ${googletest_patches})
  file(SHA256 ${p} hash)
  string(APPEND stamp_text "\n${p} ${hash}")
endforeach()
file(SHA256 ${GOOGLETEST_SOURCE_DIR}/googletest/src/gtest.cc source_hash)
string(APPEND stamp_text "\n${source_hash}")
set(stamp_file ${patched_dir}.stamp)
set(old_stamp "")
if(EXISTS ${stamp_file})
  file(READ ${stamp_file} old_stamp)
endif()
if(NOT old_stamp STREQUAL stamp_text)
  file(REMOVE_RECURSE ${patched_dir})
  file(COPY ${GOOGLETEST_SOURCE_DIR}/ DESTINATION ${patched_dir})
  foreach(p ${googletest_patches})
    execute_process(COMMAND patch -p1 --forward --batch --input ${p}
                    WORKING_DIRECTORY ${patched_dir}
                    RESULT_VARIABLE patch_status OUTPUT_VARIABLE patch_output
                    ERROR_VARIABLE patch_output)
    if(NOT patch_status EQUAL 0)
      message(FATAL_ERROR "Cannot apply ${p} to ${GOOGLETEST_SOURCE_DIR}:\n${patch_output}")
    endif()
  endforeach()
  file(WRITE ${stamp_file} "${stamp_text}")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${patched_dir} ${CMAKE_BINARY_DIR}/_deps/googletest-build EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own sources are not held to this project's warning set.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
# GoogleTest's own CMake file names them GTest::gtest and GTest::gtest_main.
