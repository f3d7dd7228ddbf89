// The tool under test: where it is, the prepared `<tool> live` command, and one traced run.
#include "tool_command.h"

#include <sstream>
#include <utility>

#include "build_settings.h"
#include "check_failure.h"
#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// Prepares the tool's command, runs it once and keeps what came of it. ToolRun's constructor does
// the whole run, through run or through the runner that a ScopedToolRunner has put in this
// thread's pointer, and then opens a trace that lasts as long as the object. The text views are
// decoded later from the stored result.
thread_local ScopedToolRunner::Runner* replaced_runner = nullptr;

}  // namespace

std::string tool_binary() {
    if (auto value = environment_variable("VANTLE_BINARY")) return std::move(*value);
    return std::string(build_settings::default_tool_path());
}

Command live_command(const std::filesystem::path& home) {
    Command command;
    command.program = tool_binary();
    command.arguments = {"live"};
    command.environment = {
        {"HOME", path_text(home)},
        {"USERPROFILE", path_text(home)},
        {"QEL_HOME", path_text(home / ".qel")},
    };
    return command;
}

ToolRun::ToolRun(const Command& command, std::string_view run_failure_message,
                 std::source_location where) {
    try {
        result_ = replaced_runner != nullptr ? (*replaced_runner)(command) : run(command);
    } catch (const RunError& error) {
        // stop_check throws, so the trace below is opened only for a run that gave a result to
        // describe.
        stop_check(std::string(run_failure_message) + ": " + error.what(), where);
    }
    trace_.emplace(where.file_name(), static_cast<int>(where.line()),
                   describe_run(command, result_));
}

std::string_view ToolRun::stdout_text() const {
    // The view may point into result_ or into the decoded copy, so it must not outlive this
    // ToolRun.
    if (!stdout_text_) stdout_text_.emplace(result_.stdout_bytes);
    return stdout_text_->view();
}

std::string_view ToolRun::stderr_text() const {
    if (!stderr_text_) stderr_text_.emplace(result_.stderr_bytes);
    return stderr_text_->view();
}

// The thread's pointer aims at this object's own runner_, so the object must stay in place, and
// nested ones must end in reverse order for previous_ to be valid again.
ScopedToolRunner::ScopedToolRunner(Runner runner)
    : runner_(std::move(runner)), previous_(std::exchange(replaced_runner, &runner_)) {}

ScopedToolRunner::~ScopedToolRunner() { replaced_runner = previous_; }

std::string describe_run(const Command& command, const RunResult& result) {
    std::ostringstream out;
    out << "tool run: " << visible_bytes(command.program);
    for (const auto& argument : command.arguments) out << " '" << visible_bytes(argument) << "'";
    out << "\n  working directory: "
        << (command.working_directory ? show_in_message(path_text(*command.working_directory))
                                      : "(the suite's own)")
        << "\n  ended with: " << describe_ending(result);
    return out.str();
}

}  // namespace golden_live
