// Starting the tool as a child with bytes fed to its stdin, so a test can kill it mid-way or
// run many at once; stdout and stderr are collected on threads.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace reliability {

struct Launch {
    std::vector<std::string> argv;  ///< argv[0] is the program path
    /// Set on top of the inherited environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::filesystem::path> working_directory;
    std::string input;  ///< written to the child's stdin, which is then closed
};

struct Ended {
    int exit_code = -1;  ///< -1 when the child was ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

/// A running child. Default signal dispositions, empty mask, only descriptors 0-2.
class Process {
  public:
    explicit Process(const Launch& launch);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) = delete;  // its threads hold `this`
    Process& operator=(Process&&) = delete;
    /// Kills and reaps a child nobody waited for.
    ~Process();

    void kill(int signal) const;
    /// Waits for the child and its streams. A sanitizer report on stderr fails the test.
    Ended wait();

  private:
    pid_t pid_ = -1;
    std::string input_;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
    std::thread feeder_;
    std::thread out_reader_;
    std::thread err_reader_;
};

/// Runs to completion.
Ended run(const Launch& launch);

/// A count from the environment variable `name`, else `fallback` (tests scale down under
/// sanitizers this way).
int scaled_count(const char* name, int fallback);

/// The stored bytes of a file, or nullopt when it does not exist.
std::optional<std::string> read_bytes(const std::filesystem::path& path);

/// Creates or replaces a file (and its missing directories) with `bytes`.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace reliability
