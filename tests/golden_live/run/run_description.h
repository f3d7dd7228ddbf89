// How a failed check shows a tool run: what the tool printed, how it ended, and the commands
// that run the check and the tool again.
#pragma once

#include <string>
#include <string_view>

#include "child_process.h"
#include "failure_trace.h"
#include "json_reading.h"

namespace golden_live {

/// Appends to `trace` the streams the failure's message does not show (the document instead of
/// stdout once one was parsed), how the run went, the command that runs the check again (when
/// the runner named the suite and the check) and the tool's run alone, in POSIX sh form and, on
/// Windows, in PowerShell's too.
/// `tool` is the tool the run is of, which `command` may start through another program (strace,
/// for a case's failing calls).
void describe_tool_run(const FailureDetails& details, const Command& command, std::string_view tool,
                       const RunResult& result, const Json* document, std::string& trace);

/// How a failed check shows the run: argument list, working directory, how the tool ended.
std::string describe_run(const Command& command, const RunResult& result);

/// Words in single quotes as a POSIX shell reads them back, and in PowerShell's quotes.
std::string sh_quoted(std::string_view word);
std::string powershell_quoted(std::string_view word);

}  // namespace golden_live
