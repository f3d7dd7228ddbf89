# The compiler cache: every compile of every preset goes through Debian's ccache when it is
# installed (the scripts install it), so a second build of the same sources, in this folder or in
# another clone on the same machine, takes its objects from the cache.
#
# What makes a clone's objects match another's:
#   - base_dir is the project: ccache rewrites absolute paths under it (sources, -I, -include)
#     into paths relative to the build folder before hashing and compiling;
#   - debug information names the build folder relative to the project (-fdebug-prefix-map), so
#     ccache hashes that instead of the clone's absolute path;
#   - no compile definition holds a path of the clone: those live in one generated unit
#     (cmake/BuildPaths.cmake), the only one a new clone compiles again;
#   - the build folder is not hashed (hash_dir off): a unit compiled alike by two presets, as
#     the coverage preset compiles every target but the tool's as dev does, is compiled once.
#     The price is ccache's own: such an object's debug information names the build folder of
#     the preset that compiled it first.
# Depend mode: a miss compiles once, reading the headers a unit used from the compiler's own
# dependency file, and never runs the preprocessor as well (the hits above are all direct hits).
# The precompiled headers (cmake/PrecompiledHeaders.cmake) need the pch_defines and time_macros
# sloppiness, as ccache's manual says. The cache itself is ccache's own: CCACHE_DIR or its
# default (~/.cache/ccache), bounded by its max_size (5 GB unless configured), shared by every
# build of the user's. VANTLE_CCACHE=OFF builds without it.
option(VANTLE_CCACHE "Compile through ccache when it is installed" ON)
if(VANTLE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_DEPEND=1 CCACHE_NOHASHDIR=1
                     "CCACHE_SLOPPINESS=pch_defines,time_macros" ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiler cache: ${CCACHE_PROGRAM}")
  else()
    message(STATUS "Compiler cache: none (install Debian's ccache to reuse objects)")
  endif()
endif()
# Relative to the project, debug information reads the same from every clone: a debugger started
# in the project's folder finds the sources.
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
