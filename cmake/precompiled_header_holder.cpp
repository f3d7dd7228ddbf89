// Compiles nothing: its target only holds a precompiled header (cmake/PrecompiledHeaders.cmake).
