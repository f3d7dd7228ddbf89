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

}  // namespace vantle
