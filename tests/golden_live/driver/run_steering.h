// Steering a run of golden_cases: the options that bound it (--max-failures), narrow it
// (--failed) and end it with its slowest tests (--slowest), and what they print.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

namespace golden_live {

/// The steering options among the arguments (removed from them): `--max-failures=N` (or
/// `--max-failures N`), `--failed`, `--slowest=N` (or `--slowest N`). GoogleTest's own
/// `--gtest_fail_fast`, read before, stands for `--max-failures=1`.
struct Steering {
    unsigned max_failures = 0;        ///< no case starts after this many failed; 0: no bound
    bool failed_only = false;         ///< only the tests the failure record holds
    std::optional<unsigned> slowest;  ///< how many slowest tests to list; unset: as stdout is
    std::string error;                ///< a value that is not a whole number, or is missing
};
Steering take_steering_arguments(int& argc, char** argv);

/// How many slowest tests a run lists: as asked, else 5 on a terminal and none elsewhere.
unsigned slowest_count(const Steering& steering);

/// The failures counted as tests end, against --max-failures: whether a case may still start.
class FailureBound {
  public:
    explicit FailureBound(unsigned max_failures) : max_(max_failures) {}
    /// Counts one failed test.
    void count() noexcept { failed_.fetch_add(1); }
    /// Whether the bound is met: no case starts any more.
    [[nodiscard]] bool reached() const noexcept { return max_ != 0 && failed_.load() >= max_; }
    [[nodiscard]] unsigned max() const noexcept { return max_; }
    /// Why a test did not run: "not run: the run stops after 1 failure (--max-failures=1)".
    [[nodiscard]] std::string why_not_run() const;

  private:
    unsigned max_;
    std::atomic<unsigned> failed_{0};
};

/// After a run its bound stopped, the line that says so and how many tests did not run; nothing
/// when no test was left out for it.
void report_stop(const testing::UnitTest& unit, const FailureBound& bound);

/// Lists the `count` slowest tests that ran, slowest first, each with the time its case ran and
/// the longest time limit of its runs.
void report_slowest(const testing::UnitTest& unit, unsigned count);

}  // namespace golden_live
