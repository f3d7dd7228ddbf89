// Reporting an outcome: its notes and failures handed on in the order the run made them.
#include "outcome.h"

#include <algorithm>

namespace golden_live {

bool Outcome::passed() const {
    return !stopped && std::none_of(verdicts.begin(), verdicts.end(),
                                    [](const ExpectationVerdict& v) { return v.failure; });
}

RunEnding ending_of(std::string file, std::uint32_t line, const RunResult& result) {
    return {std::move(file), line, describe_ending(result), result.exit_code, result.term_signal,
            result.timed_out};
}

void report_outcome(const Outcome& outcome) {
    std::vector<CapturedReport> reports = outcome.reports;
    for (const ExpectationVerdict& verdict : outcome.verdicts)
        if (verdict.failure) reports.push_back(*verdict.failure);
    report_captured(reports);
}

}  // namespace golden_live
