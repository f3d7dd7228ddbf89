// A faulty stand-in for vantle on Windows, where the POSIX fault tool does not build: it runs
// the real tool (STAND_IN_REAL_TOOL) with the same arguments and environment, then distorts one
// thing, chosen by GOLDEN_LIVE_FAULT: "exit_plus_one" (the exit code) or "no_stderr" (every
// message missing), and reproduces the outcome as its own.
#include <cstdio>
#include <string>

#include "child_process.h"
#include "platform.h"
#include "windows_text.h"

int main() {
    using namespace golden_live;
    const auto words = windows::command_line_words();
    Command command;
    command.program = STAND_IN_REAL_TOOL;
    command.arguments.assign(words.begin() + 1, words.end());
    RunResult result;
    try {
        result = run(command);
    } catch (const RunError& error) {
        std::fprintf(stderr, "fault_stand_in: %s\n", error.what());
        return 125;
    }
    const std::string fault = environment_variable("GOLDEN_LIVE_FAULT").value_or("");
    const auto out = result.stdout_bytes.view();
    const auto err = result.stderr_bytes.view();
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (fault != "no_stderr") std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stdout);
    return fault == "exit_plus_one" ? result.exit_code + 1 : result.exit_code;
}
