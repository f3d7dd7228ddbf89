// Runs the selected cases on a pool of worker threads inside one process, each test then handed
// its case's record: what a serial run would have reported for it, in the runner's order.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check_failure.h"
#include "run_steering.h"

namespace golden_live {

/// How many cases run at once: `-j N`, `-jN`, `--jobs N` or `--jobs=N` among the arguments
/// (removed from them), else one a core this process may run on (cores_for_runs), the fastest
/// count bench_pool finds. Returns an error text for a value that is not a whole number above 0.
struct JobsArgument {
    unsigned jobs = 0;
    std::string error;
};
JobsArgument take_jobs_argument(int& argc, char** argv);

/// One worker a case: the pool learns from the runner which tests will run, and in which
/// order (after the filter, sharding and shuffling), when an iteration starts; it runs their
/// bodies on its workers in that order, the ones named by run_first before the rest, each with
/// its failures and notes captured on its own thread (never handed to the runner or printed
/// there); each registered test then waits for its record and replays it, in the runner's
/// order.
class CasePool : public testing::EmptyTestEventListener {
  public:
    explicit CasePool(unsigned workers) : workers_(workers) {}
    CasePool(const CasePool&) = delete;
    CasePool& operator=(const CasePool&) = delete;
    ~CasePool() override { stop(); }

    /// The body of the test `suite.name`, run on a worker when that test is selected.
    void add(const std::string& suite, const std::string& name, std::function<void()> body);

    /// The tests (`suite.name`) whose bodies start before all others, in the runner's order
    /// among themselves: the last run's failures.
    void run_first(std::set<std::string> tests) { first_ = std::move(tests); }

    /// Counts each case that fails into `bound`, and starts no case once it is reached.
    void bound_by(FailureBound* bound) { bound_ = bound; }

    /// Waits for the case of the test running on this thread and replays what it recorded, in
    /// its order: each failure at its file and line with its message and trace, and each note
    /// (`[ KNOWN    ]`, `[ SLOW     ]`), as a serial run gives them.
    /// Returns how long the case itself ran; nothing when its case never started, the pool
    /// stopped by its bound.
    std::optional<std::chrono::nanoseconds> replay(const std::string& suite,
                                                   const std::string& name);

    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override;
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override;

  private:
    struct Record {
        std::vector<CapturedReport> reports;
        std::chrono::nanoseconds duration{};
        bool done = false;
        bool started = false;
    };
    struct Job {
        std::function<void()>* body = nullptr;
        Record* record = nullptr;
    };

    void work();
    void stop();

    unsigned workers_;
    std::map<std::string, std::function<void()>> bodies_;
    std::set<std::string> first_;
    FailureBound* bound_ = nullptr;
    std::mutex mutex_;
    std::condition_variable finished_;  ///< the awaited record is done
    const Record* awaited_ = nullptr;   ///< the record the running test waits for
    std::vector<Job> jobs_;
    std::size_t next_ = 0;
    std::map<std::string, std::unique_ptr<Record>> records_;
    std::vector<std::thread> threads_;
};

}  // namespace golden_live
