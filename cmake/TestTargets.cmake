# Declarations shared by the test executables: add_suite_test and golden_live_build_settings.

# Under an emulator (Wine, for the windows preset) every test needs the emulator's prefix: one
# set-up test makes it before any other test starts, so parallel first runs do not race to make
# it, and starts one wineserver for all tests, which a clean-up test stops at the end. The server
# and the prefix's services are started with their output on /dev/null: started by a test, they
# would hold that test's output pipes, and CTest would wait for them until the run ends. The
# preset names the prefix (WINEPREFIX). The listing of test cases also runs under Wine, the first
# time with a prefix to make: hence a longer time limit for it. Elsewhere listing takes well under
# a second, but a sanitizer build on a busy 2-core machine starts many times slower, and a listing
# that times out loses every test of its executable: 60 s.
set(emulated_test_properties "")
set(discovery_timeout 60)
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  add_test(NAME wine_prefix COMMAND sh -c
    "wineserver --persistent=60 </dev/null >/dev/null 2>&1; wineboot --init </dev/null >/dev/null 2>&1")
  # Stops the server if one runs, then waits until none does: a second stop (a repeated run of
  # the tests) finds none and passes.
  add_test(NAME wine_prefix_stop COMMAND sh -c "wineserver --kill 2>/dev/null; wineserver --wait")
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300 LABELS wine)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60
                                                   LABELS wine)
  set(emulated_test_properties FIXTURES_REQUIRED wine_prefix)
  set(discovery_timeout 300)
endif()

# add_suite_test: a GoogleTest executable and its tests, each test case its own CTest test.
#
#   add_suite_test(<name> SOURCES <file>...
#                  [PATHS <NAME>=<path>...]       build paths its sources read, e.g.
#                                                 TOOL=$<TARGET_FILE:x> (cmake/BuildPaths.cmake)
#                  [LIBRARIES <library>...]       beyond GTest::gtest_main and project_warnings
#                  [DEPENDS <target>...]          targets the tests run, built first
#                  [TEST_PREFIX <prefix>] [TIMEOUT <seconds>] [LABELS <label>]
#                  [ENVIRONMENT <NAME=value>...] [FIXTURES <fixture>...] [COST <cost>])
#
# COST starts the tests before cheaper ones when CTest has no times of its own yet (a fresh
# build folder): the long proofs first, so that none is left running alone at the end.
#
# Test cases are listed when the tests run (DISCOVERY_MODE PRE_TEST), so a build never runs them.
function(add_suite_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_PREFIX;TIMEOUT;LABELS;COST"
                        "SOURCES;PATHS;LIBRARIES;DEPENDS;ENVIRONMENT;FIXTURES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "add_suite_test(${name}): needs SOURCES; unexpected: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  add_windows_binary_stdio(${name})
  if(ARG_PATHS)
    target_build_paths(${name} ${ARG_PATHS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main project_warnings)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  use_precompiled_headers(${name} TESTS)

  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout})
  if(ARG_TEST_PREFIX)
    list(APPEND discovery TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  # Fixtures the tests need, with the emulator's prefix where there is one. One at most: the
  # discovered tests' properties reach set_tests_properties as one flat list, where a second
  # fixture would be read as a property's name.
  set(fixtures ${ARG_FIXTURES})
  if(emulated_test_properties)
    list(APPEND fixtures wine_prefix)
  endif()
  list(LENGTH fixtures fixture_count)
  if(fixture_count GREATER 1)
    message(FATAL_ERROR "add_suite_test(${name}): one fixture at most, not ${fixtures}")
  endif()
  set(properties "")
  if(fixtures)
    list(APPEND properties FIXTURES_REQUIRED "${fixtures}")
  endif()
  foreach(property TIMEOUT LABELS ENVIRONMENT COST)
    if(ARG_${property})
      list(APPEND properties ${property} "${ARG_${property}}")
    endif()
  endforeach()
  if(properties)
    list(APPEND discovery PROPERTIES ${properties})
  endif()
  gtest_discover_tests(${name} ${discovery})
endfunction()

# add_windows_binary_stdio(<target>): on Windows, the target's stdout and stderr are in binary
# mode (LF line ends), which CTest's test discovery under an emulator needs; nothing elsewhere.
function(add_windows_binary_stdio target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/golden_live/settings/binary_stdio_windows.cpp)
  endif()
endfunction()

# golden_live_build_settings(<target> TOOL <path> PROJECT_ROOT <dir>)
# Compiles the suite's build settings into <target>: the tool its checks run unless VANTLE_BINARY
# names another, the project whose tests/golden/live files they read, and the binary directory
# it is declared in (its build folder, where golden_cases keeps the last run's failures). The
# paths are build paths named after the target; the definitions name them, and so are the same
# in any clone.
function(golden_live_build_settings target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TOOL;PROJECT_ROOT" "")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_TOOL OR NOT ARG_PROJECT_ROOT)
    message(FATAL_ERROR "golden_live_build_settings(${target}): needs TOOL and PROJECT_ROOT")
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/golden_live/settings/build_settings.cpp)
  target_build_paths(${target} ${target}_default_tool=${ARG_TOOL}
                               ${target}_project_root=${ARG_PROJECT_ROOT}
                               ${target}_build_folder=${CMAKE_CURRENT_BINARY_DIR})
  target_compile_definitions(${target} PRIVATE
    GOLDEN_LIVE_DEFAULT_TOOL=${target}_default_tool
    GOLDEN_LIVE_PROJECT_ROOT=${target}_project_root
    GOLDEN_LIVE_BUILD_FOLDER=${target}_build_folder)
endfunction()
