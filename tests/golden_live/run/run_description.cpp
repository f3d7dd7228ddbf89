// How a failed check shows a tool run, and the commands that run it again.
#include "run_description.h"

#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// Builds the text a failed check shows about a tool run. describe_tool_run appends the output, the
// summary from describe_run, and then command lines that repeat the check and the tool's run
// alone. Those lines have a POSIX sh builder and a PowerShell one, each passing values through its
// own shell's quoting function so that spaces and quotes survive pasting. Nothing here starts a
// process, and a directory the command does not give is read when the failure is described.
std::string working_directory_of(const Command& command) {
    if (command.working_directory) return path_text(*command.working_directory);
    std::error_code ignored;
    return path_text(std::filesystem::current_path(ignored));
}

// The overload with an error code keeps an unreadable current directory from throwing while a
// failure is being described; the path is then empty.
std::string suite_directory() {
    std::error_code ignored;
    return path_text(std::filesystem::current_path(ignored));
}

// The check's own run again, as the runner runs it: only the settings the suite reads. A check
// found from its path is named with it, from the folder the suite ran in, since its name comes
// from the path as it was given.
std::string rerun_check_command(std::string_view tool) {
    const std::string path = current_check_path();
    // With a path the line becomes `(cd '/w' && ... 'cases/a')`; the parentheses make a subshell,
    // so the user's own shell stays in its directory. The closing one is added in the return
    // below, under the same condition.
    std::string line = path.empty() ? "" : "(cd " + sh_quoted(suite_directory()) + " && ";
    line += "GOLDEN_LIVE_KEEP_SANDBOX=1 VANTLE_BINARY=" + sh_quoted(tool);
    // Passed on only when it is set, so the repeated check runs under the same setting as this
    // one.
    if (const auto limit = environment_variable("GOLDEN_LIVE_TIMEOUT"))
        line += " GOLDEN_LIVE_TIMEOUT=" + sh_quoted(*limit);
    line +=
        " " + sh_quoted(suite_executable()) + " --gtest_filter=" + sh_quoted(current_check_name());
    return path.empty() ? line : line + " " + sh_quoted(path) + ")";
}

std::string rerun_check_command_powershell(std::string_view tool) {
    // PowerShell has no assignment prefix for a single command as sh has, so each setting is a
    // statement of its own ending in a semicolon.
    std::string line =
        "$env:GOLDEN_LIVE_KEEP_SANDBOX='1'; $env:VANTLE_BINARY=" + powershell_quoted(tool) + "; ";
    if (const auto limit = environment_variable("GOLDEN_LIVE_TIMEOUT"))
        line += "$env:GOLDEN_LIVE_TIMEOUT=" + powershell_quoted(*limit) + "; ";
    const std::string path = current_check_path();
    if (!path.empty()) line = "Push-Location " + powershell_quoted(suite_directory()) + "; " + line;
    // A quoted string alone is just a value in PowerShell; `&` makes it run as a command.
    line += "& " + powershell_quoted(suite_executable()) +
            " --gtest_filter=" + powershell_quoted(current_check_name());
    return path.empty() ? line : line + " " + powershell_quoted(path) + "; Pop-Location";
}

// The tool's run alone: its working directory, the variables the suite sets for it (never the
// rest of the environment, which may hold secrets) and its arguments, with its input.
std::string tool_alone_command(const Command& command) {
    std::string line = "(cd " + sh_quoted(working_directory_of(command)) + " &&";
    // The input is an argument to the fixed format `%s`, so percent signs and backslashes in it
    // are printed as they are. The pipe comes before the variables, which therefore apply to the
    // tool and not to printf.
    if (!command.input.empty()) line += " printf '%s' " + sh_quoted(command.input) + " |";
    // The shell's assignment prefix can set a variable but not unset one, so removals need `env
    // -u`. The assignments that follow are then read by env; without removals the shell reads the
    // same text as its own prefix.
    if (!command.environment_removed.empty()) {
        line += " env";
        for (const auto& name : command.environment_removed) line += " -u " + sh_quoted(name);
    }
    for (const auto& [name, value] : command.environment)
        line += " " + name + "=" + sh_quoted(value);
    line += " " + sh_quoted(command.program);
    // shown_arguments, when given, stands in for the real list in the printed command.
    for (const auto& argument : command.shown_arguments.value_or(command.arguments))
        line += " " + sh_quoted(argument);
    if (command.merge_stderr_into_stdout) line += " 2>&1";
    // Without input the tool reads from /dev/null and meets the end at once, instead of waiting on
    // the terminal.
    return line + (command.input.empty() ? " </dev/null)" : ")");
}

std::string tool_alone_command_powershell(const Command& command) {
    std::string line = "Push-Location " + powershell_quoted(working_directory_of(command)) + "; ";
    for (const auto& [name, value] : command.environment)
        line += "$env:" + name + "=" + powershell_quoted(value) + "; ";
    line += "$null | & " + powershell_quoted(command.program);
    for (const auto& argument : command.shown_arguments.value_or(command.arguments))
        line += " " + powershell_quoted(argument);
    return line + "; Pop-Location";
}

}  // namespace

void describe_tool_run(const FailureDetails& details, const Command& command, std::string_view tool,
                       const RunResult& result, const Json* document, std::string& trace) {
    // A parsed document is shown even if the message already holds stdout. Without one, stdout is
    // added only when the message lacks it.
    if (document != nullptr) {
        append_trace_line(trace, "document:\n" + pretty_rendering(*document, trace_stream_limit));
    } else if (!details.shows_stdout) {
        append_trace_line(trace, show_stream("stdout", result.stdout_bytes.view()));
    }
    if (!details.shows_stderr)
        append_trace_line(trace, show_stream("stderr", result.stderr_bytes.view()));
    append_trace_line(trace, describe_run(command, result));
    const bool powershell = show_powershell_commands();
    // Both names are needed: one is the program to start, the other its filter.
    if (!suite_executable().empty() && !current_check_name().empty()) {
        append_trace_line(
            trace, "run the check again: " + (powershell ? rerun_check_command_powershell(tool)
                                                         : rerun_check_command(tool)));
    }
    // The sh form is given on every system, and PowerShell's is added to it, whereas the check's
    // command above appears in one form only.
    append_trace_line(trace, "run the tool alone: " + tool_alone_command(command));
    if (powershell)
        append_trace_line(trace, "in PowerShell: " + tool_alone_command_powershell(command));
}

std::string describe_run(const Command& command, const RunResult& result) {
    std::ostringstream out;
    out << "tool run: " << visible_bytes(command.program);
    // Lists the arguments really passed, not shown_arguments. The quotes only mark where each one
    // ends; this line is for reading, not for pasting into a shell.
    for (const auto& argument : command.arguments) out << " '" << visible_bytes(argument) << "'";
    out << "\n  working directory: "
        << (command.working_directory ? show_in_message(path_text(*command.working_directory))
                                      : "(the suite's own)")
        << "\n  ended with: " << describe_ending(result);
    for (const SentSignal& sent : result.signals_sent) {
        // The cast drops fractions, so a signal sent after 1.9 ms shows as 1 ms.
        out << "\n  sent " << child_signal_name(sent.signal) << " at "
            << std::chrono::duration_cast<std::chrono::milliseconds>(sent.at).count() << " ms";
    }
    if (result.failed_starts > 0) {
        out << "\n  started again after " << result.failed_starts
            << " failed start(s) under Wine, which ran nothing of it";
    }
    return out.str();
}

// Nothing can be escaped inside sh single quotes, so a quote closes the string, adds an escaped
// quote and opens it again: `it's` becomes `'it'\''s'`. An empty word gives `''`, which still
// counts as an argument.
std::string sh_quoted(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// PowerShell reads a doubled quote inside single quotes as one, so `it's` becomes `'it''s'`.
// Dollar signs and backticks are literal there and need no change.
std::string powershell_quoted(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace golden_live
