# Precompiled headers: the third-party headers many units include (GoogleTest, nlohmann/json)
# and the standard headers around them, parsed once a build instead of once a unit.
#
#   use_precompiled_headers(<target> TOOL|BASE|TESTS)
#     TOOL   the tool's own targets: nlohmann/json (precompiled in vantle_core)
#     BASE   the suite's layers below the verdict: nlohmann/json, no GoogleTest
#     TESTS  everything that links GoogleTest: GoogleTest and nlohmann/json
#
# Each kind is compiled once, by a target of its own with the project's flags, and reused by
# every target of that kind (REUSE_FROM): GCC takes a header only when the flags match, and says
# so under -Winvalid-pch, which CI turns into an error. A header costs a unit that would not
# have parsed it: loaded, it adds 0.8-1.2 s to a unit of a few lines, and CLI11's namespace-scope
# objects are constructed in every unit that sees them (5 s more each), so CLI11 is left out and
# only the units that include one of the headers, themselves or through a header of the project's,
# are given it. Each unit still includes what it uses; the asan preset builds every unit alone
# without precompiled headers (VANTLE_PRECOMPILED_HEADERS=OFF, no unity builds), so a missing
# include fails there. The other optimised presets (release, tsan, windows) build without them too:
# under optimisation, with the standard headers precompiled, GCC 12 reported array-bounds findings
# inside <string> for code it compiles cleanly without (std::string(33, 'A') + "B" in tsan), which
# -Werror turns into a failed build; and there they would save little: under the sanitizers'
# instrumentation a unit's time goes to compiling its code, not to parsing headers (a unity unit of
# the cases' layer under asan: 32.7 s without, 30.7 s with them). The debug presets (dev,
# portable-posix, coverage) use them.
option(VANTLE_PRECOMPILED_HEADERS "Precompile the third-party headers many units include" ON)

set(standard_headers <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
                     <optional> <set> <sstream> <string> <string_view> <utility> <vector>)

# The project's headers by file name, to follow a quoted include to its file.
file(GLOB_RECURSE project_headers ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h
     ${PROJECT_SOURCE_DIR}/bench/*.h)

# Sets <out> to YES when <file> includes a header matching <pattern> (a regex of its name between
# < and >), itself or through the project's headers it includes; answers are kept per pattern.
function(_includes_header file pattern out)
  string(MD5 key "${pattern}")
  get_property(answer GLOBAL PROPERTY "pch_includes_${key}_${file}")
  if(answer)
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "pch_includes_${key}_${file}" NO)  # an include loop ends here
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  set(result NO)
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line ${lines})
    if(line MATCHES "<(${pattern})>")
      set(result YES)
      break()
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(candidates "")
    if(EXISTS ${dir}/${name})
      list(APPEND candidates ${dir}/${name})
    else()
      get_filename_component(base ${name} NAME)
      foreach(header ${project_headers})
        if(header MATCHES "/${base}$")
          list(APPEND candidates ${header})
        endif()
      endforeach()
    endif()
    foreach(candidate ${candidates})
      _includes_header(${candidate} "${pattern}" found)
      if(found)
        set(result YES)
        break()
      endif()
    endforeach()
    if(result)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "pch_includes_${key}_${file}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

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
  set(json <nlohmann/json.hpp>)
  if(kind STREQUAL "TOOL")
    # vantle_core holds the tool's header; the tool's coverage flags apply to both.
    set(pattern "nlohmann/json\\.hpp")
    if(target STREQUAL "vantle_core")
      target_precompile_headers(vantle_core PRIVATE ${json} ${standard_headers})
    else()
      target_precompile_headers(${target} REUSE_FROM vantle_core)
    endif()
  elseif(kind STREQUAL "BASE" OR kind STREQUAL "TESTS")
    if(kind STREQUAL "BASE")
      set(holder precompiled_base)
      _precompiled_header_holder(${holder} nlohmann_json::nlohmann_json Threads::Threads)
      set(headers ${json})
      set(pattern "nlohmann/json\\.hpp")
    else()
      set(holder precompiled_tests)
      _precompiled_header_holder(${holder} GTest::gtest nlohmann_json::nlohmann_json
                                 Threads::Threads)
      set(headers <gtest/gtest.h> ${json})
      set(pattern "gtest/gtest\\.h|nlohmann/json\\.hpp")
    endif()
    get_target_property(holder_headers ${holder} PRECOMPILE_HEADERS)
    if(NOT holder_headers)
      target_precompile_headers(${holder} PRIVATE ${headers} ${standard_headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  else()
    message(FATAL_ERROR "use_precompiled_headers(${target} ${kind}): TOOL, BASE or TESTS")
  endif()
  # Only the units that parse one of the headers anyway.
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    _includes_header(${path} "${pattern}" heavy)
    if(NOT heavy)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
