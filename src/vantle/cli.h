// The `vantle live` subcommand table: one row per subcommand, each with its setup and handler.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"

namespace CLI {
class App;
}

namespace vantle {

/// Everything any live subcommand can take from the command line.
struct LiveOptions {
    std::string id;
    std::string text;
    std::string src;
    std::string dst;
    std::string seconds;
    std::string wait_id;
    bool has_wait_id = false;
    std::string resolve;
    bool has_resolve = false;
};

struct Subcommand {
    std::string_view name;
    std::string_view summary;
    std::string_view args;  ///< argument synopsis shown after the name in usage lines
    void (*setup)(CLI::App& sub, LiveOptions& options);
    Outcome (*run)(const LiveOptions& options);
};

std::span<const Subcommand> live_subcommands();

/// "Usage: vantle live <name> <args>" for one row, or the general line for nullptr.
std::string usage_line(const Subcommand* row);

/// Text for stderr when the command words name no known command or subcommand, else nullopt.
/// Looks only at the words, so it is cheap and runs before the full parse.
std::optional<std::string> unknown_command_message(const std::vector<std::string>& args);

/// Help footer listing the exit statuses.
std::string exit_status_footer();

/// What a command line came to: the outcome of the subcommand it ran, or, when it ran none, the
/// text for stderr and the exit status (help, which the parser has printed on stdout already,
/// or a usage error).
struct CommandLine {
    std::optional<Outcome> outcome;
    std::string err;
    int status = 0;
};

/// Parses the command line (UTF-8 arguments, the program's name first) and runs the subcommand
/// it names.
CommandLine run_command_line(std::vector<std::string> arguments);

}  // namespace vantle
