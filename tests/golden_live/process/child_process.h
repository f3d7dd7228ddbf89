// Launching a program as a child process with its output captured: the suite's run facility.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "run_error.h"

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
    /// Bytes written to the child's stdin before it is closed. The checks leave it empty, so
    /// the tool sees end of input at once; a child that exits without reading it all is fine.
    std::string input;
    /// How long the child may run, its output drained; unset means no limit. When it passes,
    /// the child and every process it started are killed.
    std::optional<std::chrono::nanoseconds> time_limit;
    /// The child's stderr goes to its stdout pipe, so stdout_bytes holds both streams in the
    /// order written and stderr_bytes stays empty.
    bool merge_stderr_into_stdout = false;
    /// Inherited variables the child does not get at all (names compared as the system does:
    /// without case on Windows). A variable also in `environment` is given its new value.
    std::vector<std::string> environment_removed{};
};

/// A command that runs `program` with `arguments` and nothing else set.
inline Command command_of(std::string program, std::vector<std::string> arguments) {
    Command command;
    command.program = std::move(program);
    command.arguments = std::move(arguments);
    return command;
}

/// The outcome of one completed run.
struct RunResult {
    /// The exit code, or -1 when the child ended without one (killed by a signal). On Windows
    /// the 32-bit code taken as signed, so a crash's status is negative.
    std::int32_t exit_code = -1;
    /// The signal that ended the child, or 0 when it exited (always 0 on Windows).
    int term_signal = 0;
    ByteBuffer stdout_bytes;
    ByteBuffer stderr_bytes;
    /// Whether the time limit passed and the child was killed; the streams hold what it wrote
    /// by then.
    bool timed_out = false;
    /// From the start of the child to the end of both streams.
    std::chrono::nanoseconds elapsed{};
};

/// Runs the command to completion: stdin is a pipe that gets `input` and is then closed, stdout
/// and stderr are drained on two threads into memory, and the child is waited for, within its
/// time limit when it has one. The child inherits only its three standard streams (on POSIX
/// also default signal dispositions and an empty signal mask) and runs in a process group (on
/// Windows a job object) of its own, which SIGINT and SIGTERM to this process also reach
/// (there by the job's end). Safe to call from several threads at once.
RunResult run_process(const Command& command);

/// How a run ended, for people: "exit code 3", "killed by signal 9 (SIGKILL)" or, on Windows,
/// "exit code -1073741819 (0xC0000005)"; a run past its limit: "killed at the time limit".
std::string describe_ending(const RunResult& result);

}  // namespace golden_live
