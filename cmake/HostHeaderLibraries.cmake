# For cross builds: the header-only libraries (nlohmann/json, CLI11, dtl, toml++) from the build machine's
# Debian packages, exposed through a directory of their own so that the build machine's system
# headers in /usr/include never reach the target's compiler.
set(HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the build machine's header-only libraries are")
set(host_headers ${CMAKE_BINARY_DIR}/_deps/host-headers)
foreach(dir nlohmann CLI dtl)
  if(NOT EXISTS ${HOST_INCLUDE_DIR}/${dir})
    message(FATAL_ERROR "No ${HOST_INCLUDE_DIR}/${dir}: install Debian's nlohmann-json3-dev, "
                        "libcli11-dev and libdtl-dev")
  endif()
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK ${HOST_INCLUDE_DIR}/${dir} ${host_headers}/${dir} SYMBOLIC)
endforeach()
foreach(target nlohmann_json::nlohmann_json CLI11::CLI11 dtl::dtl)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
endforeach()
# toml++ is copied into the build tree (with its fix), which keeps it apart from /usr/include too.
include(${CMAKE_CURRENT_LIST_DIR}/TomlPlusPlus.cmake)
add_tomlplusplus(${HOST_INCLUDE_DIR})
