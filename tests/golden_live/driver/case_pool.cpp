// The pool that runs cases at once and the replay of each case's record under its own test.
#include "case_pool.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "child_process.h"

namespace golden_live {
namespace {

std::string key_of(std::string_view suite, std::string_view name) {
    return std::string(suite) + "." + std::string(name);
}

// A whole number above 0, else nothing.
std::optional<unsigned> positive_number(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value == 0) return std::nullopt;
    return value;
}

}  // namespace

JobsArgument take_jobs_argument(int& argc, char** argv) {
    JobsArgument out;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::optional<std::string_view> value;
        if (argument == "-j" || argument == "--jobs") {
            if (i + 1 >= argc) {
                out.error = std::string(argument) + " needs a number of jobs";
                return out;
            }
            value = argv[++i];
        } else if (argument.starts_with("--jobs=")) {
            value = argument.substr(7);
        } else if (argument.starts_with("-j")) {
            value = argument.substr(2);
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        const auto jobs = positive_number(*value);
        if (!jobs) {
            out.error = "the number of jobs must be a whole number above 0, got '" +
                        std::string(*value) + "'";
            return out;
        }
        out.jobs = *jobs;
    }
    argc = kept;
    if (out.jobs == 0) out.jobs = cores_for_runs();
    return out;
}

void CasePool::add(const std::string& suite, const std::string& name, std::function<void()> body) {
    bodies_[key_of(suite, name)] = std::move(body);
}

void CasePool::OnTestIterationStart(const testing::UnitTest& unit, int /*iteration*/) {
    stop();
    jobs_.clear();
    records_.clear();
    next_ = 0;
    // The tests this iteration runs, in the order it runs them; the ones to run first are
    // moved before the others, keeping that order among each.
    std::vector<Job> later;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite* suite = unit.GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const testing::TestInfo* test = suite->GetTestInfo(j);
            if (!test->should_run()) continue;
            const auto body = bodies_.find(key_of(test->test_suite_name(), test->name()));
            if (body == bodies_.end()) continue;
            auto& record = records_[body->first];
            record = std::make_unique<Record>();
            (first_.contains(body->first) ? jobs_ : later).push_back({&body->second, record.get()});
        }
    }
    jobs_.insert(jobs_.end(), later.begin(), later.end());
    const std::size_t count = std::min<std::size_t>(workers_, jobs_.size());
    for (std::size_t k = 0; k < count; ++k) threads_.emplace_back([this] { work(); });
}

void CasePool::OnTestIterationEnd(const testing::UnitTest& /*unit*/, int /*iteration*/) { stop(); }

void CasePool::work() {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            if (next_ >= jobs_.size() || (bound_ != nullptr && bound_->reached())) return;
            job = jobs_[next_++];
            job.record->started = true;
        }
        const auto started = std::chrono::steady_clock::now();
        {
            // Failures recorded and notes printed on this thread go into the case's record: the
            // runner itself is not called from a worker (it restores its flags as each test
            // ends, unguarded), and a note printed now would land in another test's output.
            const ScopedReportCapture into_record(job.record->reports);
            (*job.body)();
        }
        const auto duration = std::chrono::steady_clock::now() - started;
        const bool failed =
            std::any_of(job.record->reports.begin(), job.record->reports.end(),
                        [](const CapturedReport& report) { return !report.is_note; });
        if (failed && bound_ != nullptr) bound_->count();
        bool awaited = false;
        bool stopped = false;
        {
            const std::lock_guard lock(mutex_);
            job.record->duration = duration;
            job.record->done = true;
            awaited = job.record == awaited_;
            stopped = bound_ != nullptr && bound_->reached();
        }
        // Only the test waiting for this case is woken: the others' cases are not done; once
        // the bound is reached, a test waiting for a case that will not start is woken too.
        if (stopped) {
            finished_.notify_all();
        } else if (awaited) {
            finished_.notify_one();
        }
    }
}

void CasePool::stop() {
    {
        // Workers take no new case once the iteration ends (the runner stops early on a
        // fatal error of its own); the ones running finish theirs.
        const std::lock_guard lock(mutex_);
        next_ = jobs_.size();
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

std::optional<std::chrono::nanoseconds> CasePool::replay(const std::string& suite,
                                                         const std::string& name) {
    const auto found = records_.find(key_of(suite, name));
    if (found == records_.end()) {
        GTEST_MESSAGE_AT_(__FILE__, __LINE__, "the case pool has no record of this test",
                          testing::TestPartResult::kFatalFailure);
        return std::chrono::nanoseconds{};
    }
    Record& record = *found->second;
    {
        std::unique_lock lock(mutex_);
        awaited_ = &record;
        finished_.wait(lock, [&] {
            return record.done || (!record.started && bound_ != nullptr && bound_->reached());
        });
        awaited_ = nullptr;
        if (!record.done) return std::nullopt;
    }
    report_captured(record.reports);
    return record.duration;
}

}  // namespace golden_live
