# project_warnings: the warning set every target links. Warnings become errors with
# -DCMAKE_COMPILE_WARNING_AS_ERROR=ON, which CI passes.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference)
# g++ 12 at -O3 reports a string concatenation ("text" + std::string) as overlapping memcpy
# (-Wrestrict in its own <string>, GCC bug 105329); no code of ours can mend it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(project_warnings INTERFACE -Wno-restrict)
endif()
