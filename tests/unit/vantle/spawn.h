// Launches the built vantle binary with an explicit environment and working directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantle::test {

struct RunResult {
    int exit_code = -1;  ///< -1 when the child did not exit normally
    int signal = 0;      ///< the terminating signal, if any
    std::string out;
    std::string err;
};

/// A started child whose stdout/stderr go to files in `scratch`.
struct Child {
    pid_t pid = -1;
    std::filesystem::path scratch;
};

/// Starts VANTLE_EXE with `args` in `cwd`, environment exactly `env`, stdin from `input`.
Child start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& cwd, const std::filesystem::path& scratch,
            const std::string& input = {});

/// Waits for the child and collects what it wrote.
RunResult finish(const Child& child);

}  // namespace vantle::test
