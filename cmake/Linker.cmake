# The linker: LLVM's lld where GCC builds for Linux and lld is installed (the scripts install
# it). A debug build links some forty executables, each with its debug information; lld links
# the dev preset's in a third of GNU ld's time. VANTLE_LLD=OFF keeps the system's linker. Windows
# (mingw-w64) and clang's fuzz build keep theirs.
option(VANTLE_LLD "Link with lld when it is installed" ON)
if(VANTLE_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VANTLE_HAVE_LLD)
  if(VANTLE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
