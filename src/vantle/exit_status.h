// Exit statuses and the outcome a subcommand hands back to main for printing.
#pragma once

#include <string>
#include <utility>

namespace vantle {

/// The one set of exit codes the whole tool uses.
enum class ExitStatus : int {
    done = 0,     ///< finished, including "nothing to list"
    refused = 1,  ///< refused, not found, or the system said no
    usage = 2,    ///< the command line itself was wrong
};

/// What a subcommand produced: bytes for stdout, lines for stderr, and how it ended.
struct Outcome {
    ExitStatus status = ExitStatus::done;
    std::string out;  ///< written to stdout exactly as is
    std::string err;  ///< written to stderr exactly as is (each line ends in '\n')

    Outcome& note(const std::string& line) {
        err += line;
        err += '\n';
        return *this;
    }
};

inline Outcome done(std::string out = {}) {
    Outcome o;
    o.out = std::move(out);
    return o;
}

inline Outcome refused(const std::string& line) {
    Outcome o;
    o.status = ExitStatus::refused;
    o.note(line);
    return o;
}

inline Outcome usage_error(const std::string& line) {
    Outcome o;
    o.status = ExitStatus::usage;
    o.note(line);
    return o;
}

}  // namespace vantle
