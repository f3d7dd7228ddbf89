// What one run of a case came to: each expectation's verdict in the order they are judged, and
// what the run reported besides. Judging a case and blessing it are two readers of one Outcome:
// the driver reports its failures, the write mode writes its new values back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check_failure.h"
#include "child_process.h"
#include "text_match.h"
#include "tree_fixtures.h"

namespace golden_live {

/// What became of one expectation of a case.
struct ExpectationVerdict {
    enum class State {
        met,
        unmet,
        known_to_fail,  ///< unmet, as the case's expected_failure says it is
    };
    /// "signal", "status", "stdout", "stderr", "json", "json_absent", "files.<path>",
    /// "directories.<path>", "tree" or "fail" of a case file; "status" or "output" of a transcript
    /// command; "expected_failure" when the one it names holds.
    std::string expectation;
    State state = State::met;
    std::string file;        ///< where it is written: the case, or a sibling file
    std::uint32_t line = 0;  ///< of its key, 1 for a sibling
    /// Unmet and known: how the run misses it, led by the expectation ("expect.status: wanted
    /// exit code 0, got exit code 3"), with its diff; not yet naming the file.
    std::string problem;
    /// Unmet: the failure as the runner is to record it, with the run's trace as it was when it
    /// was judged; reported in the Outcome's order.
    std::optional<CapturedReport> failure;
    /// An unmet text expectation's actual text (a stream, a command's output): what blessing
    /// writes back in place of what the case expects.
    std::optional<std::string> actual;
    /// An unmet tree's actual tree (expect.tree_out): what blessing writes in its place.
    std::optional<std::vector<TreeEntry>> actual_tree;
    std::size_t step = 0;  ///< a transcript's command: its index among the transcript's
};

/// How one run of the tool in a case ended: a case file makes one, a transcript one a command.
struct RunEnding {
    std::string file;
    std::uint32_t line = 0;  ///< of the run: the case's args (or signal, or time_limit), a `$` line
    std::string ending;      ///< as a failure says it: "exit code 3", "killed by signal 9"
    std::int32_t exit_code = -1;
    int term_signal = 0;
    bool timed_out = false;
};

struct Outcome {
    /// What the run reported before any expectation was judged, in its order: notes ([ SLOW ]),
    /// and the failure that stopped it when it could not be judged (a fixture, a run that could
    /// not start or passed its limit), and the notes of known failures ([ KNOWN ]).
    std::vector<CapturedReport> reports;
    /// The run stopped before every expectation was judged: `reports` ends with why.
    bool stopped = false;
    std::string stop_message;  ///< the stop's message, led by the file
    std::vector<ExpectationVerdict> verdicts;
    /// The runs judged, in their order.
    std::vector<RunEnding> runs;
    /// What `[HOME]` and `[EXE]` stood for in the run: blessing keeps the elisions that match.
    MatchSubstitutions substitutions;

    /// Whether the case passes: nothing stopped it and no verdict failed.
    [[nodiscard]] bool passed() const;
};

/// How `result`, the run at `file`:`line`, ended.
RunEnding ending_of(std::string file, std::uint32_t line, const RunResult& result);

/// Reports the outcome on this thread as the case's test: its reports and the failure of every
/// verdict that has one, in order, the first of them leading.
void report_outcome(const Outcome& outcome);

}  // namespace golden_live
