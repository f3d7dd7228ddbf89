// Plain posix_spawn for the benchmarks: the bare way to run a child, with no capture at all.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace bench {

/// How a bare run ended and what the child used.
struct BareResult {
    int status = 0;
    rusage usage{};
};

/// Runs `argv` (argv[0] is the program) with stdin, stdout and stderr on /dev/null unless
/// `out_fd`/`err_fd` are given, and waits for it. Throws std::runtime_error when it cannot start.
BareResult spawn_and_wait(const std::vector<std::string>& argv,
                          const char* working_directory = nullptr,
                          const std::vector<std::string>& extra_environment = {}, int out_fd = -1,
                          int err_fd = -1);

}  // namespace bench
