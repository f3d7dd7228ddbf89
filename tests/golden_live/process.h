// Launching a program as a child process with its output captured: the suite's run facility.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_buffer.h"

namespace golden_live {

/// A program to run once: no shell, each argument passed as it is.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    /// Variables given to the child on top of the inherited environment, replacing any of the
    /// same name. The suite's own environment is never changed.
    std::vector<std::pair<std::string, std::string>> environment;
    /// The child's working directory; unset means the suite's own.
    std::optional<std::filesystem::path> working_directory;
};

/// The outcome of one completed run.
struct RunResult {
    /// The exit code, or -1 when the child ended without one (killed by a signal).
    std::int32_t exit_code = -1;
    /// The signal that ended the child, or 0 when it exited.
    int term_signal = 0;
    ByteBuffer stdout_bytes;
    ByteBuffer stderr_bytes;
};

/// The child could not be started, or waiting for it failed. what() is the system's description.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Runs the command to completion: stdin is an empty pipe closed at once, stdout and stderr
/// are drained on two threads into memory, and the child is waited for without a time limit.
/// The child starts with default signal dispositions, an empty signal mask and only
/// descriptors 0, 1 and 2. Safe to call from several threads at once.
RunResult run(const Command& command);

/// How a run ended, for people: "exit code 3" or "killed by signal 9 (SIGKILL)".
std::string describe_ending(const RunResult& result);

}  // namespace golden_live
