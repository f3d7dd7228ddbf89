// The process-level facilities the tool needs from its system: arguments and environment as
// UTF-8, byte-exact standard streams, reading stdin, and waiting for a request to stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "safe_fs.h"

namespace vantle {

/// Readies the process: standard streams carry bytes unchanged (no line-end translation), and
/// a file-size limit makes writes fail instead of ending the process.
void prepare_process();

/// The command line's words as UTF-8, the program's own name first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// The value of an environment variable as UTF-8; nullopt when unset or empty.
std::optional<std::string> environment_value(const char* name);

/// Reads all of stdin as bytes.
FsResult<std::string> read_stdin();

/// Waits up to `seconds` for a request to stop (SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break
/// or the console closing). Returns what stopped the wait, or nullopt when the time ran out.
std::optional<std::string> wait_for_stop_request(std::int64_t seconds);

}  // namespace vantle
