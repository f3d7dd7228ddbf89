# Unity builds for the targets of the tests and benchmarks: CMake compiles their sources a batch at
# a time, each batch one unit that includes them, so the templates most tests instantiate alike
# (GoogleTest's assertions, nlohmann/json) are instantiated and compiled once a batch instead of
# once a file. Cold, it takes the dev preset's compile time from 445 s to about 270 s; an edit
# recompiles its file's batch (at most eight files). The tool's own targets are left out: its
# units stay as written. Every source of a batch shares its unit, so a name at namespace scope
# in one test file (an anonymous namespace included) must not be declared again in another of
# the same target. The asan preset builds without it (VANTLE_UNITY_TESTS=OFF), with precompiled
# headers off too, so a unit that leans on an include of another still fails there; under the
# sanitizers the batches save next to nothing (its compile time cold: 563 s with them, 594 s
# without), as the instrumented code of each test, not the shared templates, is the cost.
# The batch units themselves are written by cmake/RelocatableUnity.cmake.
option(VANTLE_UNITY_TESTS "Compile the tests' and benchmarks' targets a batch of sources at a time"
       ON)

# Called after the tool's own targets are made: every target made after it is a unity build.
macro(unity_builds_from_here)
  if(VANTLE_UNITY_TESTS)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  endif()
endmacro()
