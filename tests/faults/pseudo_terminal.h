// Running a program on a pseudo-terminal of its own (POSIX): what it showed there, how it ended,
// and the terminal's settings afterwards; keys typed as it asks for them.
#pragma once

#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

/// What a program run on a pseudo-terminal showed and how it ended.
struct TerminalRun {
    std::string shown;  ///< all it wrote, as the terminal got it (line ends as CR LF)
    int status = 0;     ///< as waitpid gives it
    termios after{};    ///< the terminal's settings once it ended
    bool timed_out = false;
};

/// Runs `program` with `arguments` and `environment` added to ours (a variable given there
/// replaces ours), on a new pseudo-terminal that is its controlling terminal and its stdin,
/// stdout and stderr. `keys[k]` is typed once `prompt` has shown k+1 times. What it prints is
/// read until it ends; a run past two minutes is killed.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            std::string_view keys = {}, std::string_view prompt = {});

}  // namespace faults
