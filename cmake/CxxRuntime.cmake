# The programs that start once per command or per check (vantle, and a golden_live suite, which
# CTest starts once per check) link libstdc++ and libgcc in, so that the dynamic loader does not
# map and relocate libstdc++ at every start (bench/ measures both). Sanitizer builds keep the
# shared runtime their interceptors expect.
option(VANTLE_STATIC_CXX_RUNTIME
  "Link libstdc++ and libgcc into vantle and the golden_live suites" ON)

function(link_cxx_runtime_statically target)
  if(VANTLE_STATIC_CXX_RUNTIME AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
