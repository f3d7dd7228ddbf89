// What a failed check shows after the message fixed for it.
#include "failure_context.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "check_registry.h"
#include "json_reading.h"
#include "platform.h"
#include "sandbox_home.h"
#include "text.h"
#include "tool_command.h"

namespace golden_live {
namespace {

// Gathers the text that explains a failed check from what its thread has live: the tool's run, the
// sandbox and the check's name. The run and sandbox pointers are set from outside through
// live_on_thread, and the name by CurrentCheck; failure_context reads them all at the moment of
// failure, so it must be called while those objects still exist. It joins the wanted text, the
// streams or the parsed document, the ending, commands to paste into a shell and the fate of the
// sandbox. Parts whose source is not live are left out.
thread_local const ToolRun* live_run = nullptr;
thread_local SandboxHome* live_sandbox = nullptr;
thread_local std::string_view live_check;
thread_local std::string_view live_suite = check_suite_name;
// One value for the whole process, unlike the thread's own pointers above, so checks on every
// thread see the same path.
std::string suite_executable;

// A stream shown on one line when it is no longer than this and has at most a final line end.
constexpr std::size_t one_line_limit = 160;

// The number of bytes of `bytes`, from the start, that end at a character boundary of valid
// UTF-8 at or before `limit` (a cut never halves a character that the quoting would keep).
std::size_t boundary_before(std::string_view bytes, std::size_t limit) {
    // Steps back while the byte at the cut is a continuation byte (10xxxxxx), at most three times,
    // as a UTF-8 character has no more of them. For the bytes 61 C3 A9 and limit 2, A9 moves the
    // cut to 1, before the whole character. A limit at or past the end comes back unchanged.
    std::size_t at = limit;
    for (int k = 0; k < 3 && at > 0 && at < bytes.size(); ++k) {
        if ((static_cast<unsigned char>(bytes[at]) & 0xC0U) != 0x80U) break;
        --at;
    }
    return at;
}

// One quoted line of output for each line of `bytes`, each line end kept in its quotes.
void append_quoted_lines(std::string& out, std::string_view bytes) {
    for (const std::string_view line : lines_with_ends(bytes)) out += "\n  " + quoted_text(line);
}

std::string environment_text(const char* name) {
    // An unset variable and an empty one look the same to callers.
    return environment_variable(name).value_or(std::string());
}

bool keep_sandboxes() { return environment_text("GOLDEN_LIVE_KEEP_SANDBOX") == "1"; }

std::string working_directory_of(const Command& command) {
    if (command.working_directory) return path_text(*command.working_directory);
    // The error_code form does not throw, so a current directory that cannot be read gives an
    // empty path instead of losing the failure being described.
    std::error_code ignored;
    return path_text(std::filesystem::current_path(ignored));
}

// The check's own run again, as the runner runs it: only the settings the suite reads.
std::string suite_command(const Command& command) {
    // Assignments written before the command hold for that command alone and leave the reader's
    // shell as it was.
    std::string line = "GOLDEN_LIVE_KEEP_SANDBOX=1 VANTLE_BINARY=" + sh_quoted(command.program);
    if (const auto limit = environment_variable("GOLDEN_LIVE_TIMEOUT"))
        line += " GOLDEN_LIVE_TIMEOUT=" + sh_quoted(*limit);
    return line + " " + sh_quoted(suite_executable) +
           " --gtest_filter=" + sh_quoted(current_check_name());
}

std::string suite_command_powershell(const Command& command) {
    // PowerShell has no such prefix form, so each variable is set by a statement of its own and
    // stays set in that session.
    std::string line = "$env:GOLDEN_LIVE_KEEP_SANDBOX='1'; $env:VANTLE_BINARY=" +
                       powershell_quoted(command.program) + "; ";
    if (const auto limit = environment_variable("GOLDEN_LIVE_TIMEOUT"))
        line += "$env:GOLDEN_LIVE_TIMEOUT=" + powershell_quoted(*limit) + "; ";
    return line + "& " + powershell_quoted(suite_executable) +
           " --gtest_filter=" + powershell_quoted(current_check_name());
}

// The tool's run alone: its working directory, the variables the suite sets for it (never the
// rest of the environment, which may hold secrets) and its arguments, with empty input.
std::string tool_command(const Command& command) {
    // The parentheses start a subshell, so the cd does not move the shell the line is pasted into.
    std::string line = "(cd " + sh_quoted(working_directory_of(command)) + " &&";
    // The fixed '%s' format makes printf write the input as it is, without reading its percent
    // signs or backslashes as directives and without adding a line end.
    if (!command.input.empty()) line += " printf '%s' " + sh_quoted(command.input) + " |";
    // With names to remove, the line reads env -u 'A' B='c' 'tool' and env itself applies the
    // assignments that follow; without them, the same assignments are the shell's own prefix.
    if (!command.environment_removed.empty()) {
        line += " env";
        for (const auto& name : command.environment_removed) line += " -u " + sh_quoted(name);
    }
    for (const auto& [name, value] : command.environment)
        line += " " + name + "=" + sh_quoted(value);
    line += " " + sh_quoted(command.program);
    for (const auto& argument : command.arguments) line += " " + sh_quoted(argument);
    if (command.merge_stderr_into_stdout) line += " 2>&1";
    // Without input the tool meets the end of its input at once instead of waiting on the reader's
    // terminal.
    return line + (command.input.empty() ? " </dev/null)" : ")");
}

std::string tool_command_powershell(const Command& command) {
    std::string line = "Push-Location " + powershell_quoted(working_directory_of(command)) + "; ";
    for (const auto& [name, value] : command.environment)
        line += "$env:" + name + "=" + powershell_quoted(value) + "; ";
    // The call operator & is needed because a quoted path alone is a string that PowerShell
    // prints, not a command it runs.
    line += "$null | & " + powershell_quoted(command.program);
    for (const auto& argument : command.arguments) line += " " + powershell_quoted(argument);
    return line + "; Pop-Location";
}

void append_line(std::string& out, std::string_view line) {
    if (!out.empty()) out += '\n';
    out += line;
}

}  // namespace

std::string show_stream(std::string_view name, std::string_view bytes) {
    std::string out(name);
    if (bytes.empty()) return out + ": empty";
    const std::size_t first_end = bytes.find('\n');
    // "ok\n" has its first line end at 2, and 2 + 1 equals its size of 3, so it stays on one line;
    // "a\nb" does not and takes the block form.
    if (bytes.size() <= one_line_limit &&
        (first_end == std::string_view::npos || first_end + 1 == bytes.size())) {
        return out + ": " + quoted_text(bytes);
    }
    out += " (" + std::to_string(bytes.size()) + " bytes):";
    if (bytes.size() <= context_stream_limit) {
        append_quoted_lines(out, bytes);
        return out;
    }
    // For 10000 bytes of ASCII and a limit of 4096, the head ends at 2048, the tail starts at 7952
    // and 5904 bytes are reported as left out. Both cuts can only move back, so the tail may be up
    // to three bytes longer than its half.
    const std::size_t head = boundary_before(bytes, context_stream_limit / 2);
    const std::size_t tail = boundary_before(bytes, bytes.size() - context_stream_limit / 2);
    append_quoted_lines(out, bytes.substr(0, head));
    out += "\n  [... " + std::to_string(tail - head) + " bytes left out ...]";
    append_quoted_lines(out, bytes.substr(tail));
    return out;
}

std::string sh_quoted(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quotes are closed, an escaped
            // quote is added and they open again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string powershell_quoted(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        out += c;
        // PowerShell reads a doubled quote inside single quotes as one: it's becomes 'it''s'.
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string failure_context(const FailureDetails& details) {
    std::string out = details.lead;
    if (!details.wanted.empty()) append_line(out, details.wanted);
    if (const ToolRun* run = live_run) {
        const RunResult& result = run->result();
        // A parsed document takes the place of stdout, and is shown even when shows_stdout is set.
        if (run->document() != nullptr) {
            append_line(out,
                        "document:\n" + pretty_rendering(*run->document(), context_stream_limit));
        } else if (!details.shows_stdout) {
            append_line(out, show_stream("stdout", result.stdout_bytes.view()));
        }
        if (!details.shows_stderr)
            append_line(out, show_stream("stderr", result.stderr_bytes.view()));
        append_line(out, describe_run(run->command(), result));
        const bool powershell = show_powershell_commands();
        // Needs both the path and the check's name; without a name the filter would be empty.
        if (!suite_executable.empty() && !live_check.empty()) {
            append_line(out, "run the check again: " +
                                 (powershell ? suite_command_powershell(run->command())
                                             : suite_command(run->command())));
        }
        append_line(out, "run the tool alone: " + tool_command(run->command()));
        if (powershell) {
            append_line(out, "in PowerShell: " + tool_command_powershell(run->command()));
        }
    }
    if (SandboxHome* sandbox = live_sandbox) {
        if (keep_sandboxes()) {
            // The sandbox is marked as kept only here, so one whose check records no failure is
            // not kept by this code.
            sandbox->keep();
            append_line(out, "sandbox kept: " + path_text(sandbox->path()));
        } else {
            append_line(out,
                        "sandbox: removed when the check ends (GOLDEN_LIVE_KEEP_SANDBOX=1 "
                        "keeps a failed check's)");
        }
    }
    // Applied once to the joined text, so single parts need not be made printable when they are
    // added.
    return show_in_message(out);
}

void set_suite_executable(std::string path) { suite_executable = std::move(path); }

std::string current_check_name() {
    if (live_check.empty()) return {};
    return std::string(live_suite) + "." + std::string(live_check);
}

CurrentCheck::CurrentCheck(std::string_view name) : CurrentCheck(name, check_suite_name) {}

// Only views are stored, so the characters of both names must outlive this object.
CurrentCheck::CurrentCheck(std::string_view name, std::string_view suite)
    : previous_(std::exchange(live_check, name)),
      previous_suite_(std::exchange(live_suite, suite)) {}

CurrentCheck::~CurrentCheck() {
    live_check = previous_;
    live_suite = previous_suite_;
}

namespace live_on_thread {
// Returns a reference to the calling thread's own pointer, so an owner can set it and put the old
// value back; another thread gets a different one.
const ToolRun*& run() { return live_run; }
SandboxHome*& sandbox() { return live_sandbox; }
}  // namespace live_on_thread

}  // namespace golden_live
