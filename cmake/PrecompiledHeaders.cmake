# Precompiled headers: the third-party headers most units include (GoogleTest, nlohmann/json,
# CLI11) and the standard headers around them, parsed once a build instead of once a unit.
#
#   use_precompiled_headers(<target> TOOL|BASE|TESTS)
#     TOOL   the tool's own targets: nlohmann/json and CLI11 (precompiled in vantle_core)
#     BASE   the suite's layers below the verdict: nlohmann/json, no GoogleTest
#     TESTS  everything that links GoogleTest: GoogleTest and nlohmann/json
#
# Each kind is compiled once, by a target of its own with the project's flags, and reused by
# every target of that kind (REUSE_FROM): GCC takes a header only when the flags match, and says
# so under -Winvalid-pch, which CI turns into an error. Each unit still includes what it uses;
# the portable-posix and fuzz presets build without precompiled headers
# (VANTLE_PRECOMPILED_HEADERS=OFF), so a missing include fails there.
option(VANTLE_PRECOMPILED_HEADERS "Precompile the third-party headers most units include" ON)

set(standard_headers <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
                     <optional> <set> <sstream> <string> <string_view> <utility> <vector>)

function(_precompiled_header_holder name)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled_header_holder.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} project_warnings)
endfunction()

function(use_precompiled_headers target kind)
  if(NOT VANTLE_PRECOMPILED_HEADERS)
    return()
  endif()
  if(kind STREQUAL "TOOL")
    # vantle_core holds the tool's headers; the tool's coverage flags apply to both.
    if(target STREQUAL "vantle_core")
      target_precompile_headers(vantle_core PRIVATE <nlohmann/json.hpp> <CLI/CLI.hpp>
                                ${standard_headers})
    else()
      target_precompile_headers(${target} REUSE_FROM vantle_core)
    endif()
    return()
  elseif(kind STREQUAL "BASE")
    _precompiled_header_holder(precompiled_base nlohmann_json::nlohmann_json Threads::Threads)
    set(holder precompiled_base)
    set(headers <nlohmann/json.hpp>)
  elseif(kind STREQUAL "TESTS")
    _precompiled_header_holder(precompiled_tests GTest::gtest nlohmann_json::nlohmann_json
                               Threads::Threads)
    set(holder precompiled_tests)
    set(headers <gtest/gtest.h> <nlohmann/json.hpp>)
  else()
    message(FATAL_ERROR "use_precompiled_headers(${target} ${kind}): TOOL, BASE or TESTS")
  endif()
  get_target_property(holder_headers ${holder} PRECOMPILE_HEADERS)
  if(NOT holder_headers)
    target_precompile_headers(${holder} PRIVATE ${headers} ${standard_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
