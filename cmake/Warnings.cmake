# project_warnings: the warning set every target links. Warnings become errors with
# -DCMAKE_COMPILE_WARNING_AS_ERROR=ON, which CI passes.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference)
