// The terminal report: a progress line redrawn in place, with the runner's printer kept to show
// the tests that fail and the summary.
#include "terminal_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "check_failure.h"
#include "platform.h"

namespace golden_live {
namespace {

using Clock = std::chrono::steady_clock;

// Stands between the runner and its printer: a test's events are held until it ends, and handed
// to the printer only when it did not pass. Every write to stdout happens under one lock, as the
// progress line is also redrawn from a thread of its own while a long test runs.
class TerminalReport : public testing::EmptyTestEventListener {
  public:
    explicit TerminalReport(std::unique_ptr<testing::TestEventListener> printer)
        : printer_(std::move(printer)) {}
    TerminalReport(const TerminalReport&) = delete;
    TerminalReport& operator=(const TerminalReport&) = delete;
    ~TerminalReport() override { stop_ticking(); }

    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override {
        stop_ticking();
        {
            const std::lock_guard lock(mutex_);
            // The runner's heading: its filter, shard and seed notes, and how many tests run.
            printer_->OnTestIterationStart(unit, iteration);
            total_ = unit.test_to_run_count();
            done_ = 0;
            failed_ = 0;
            started_ = Clock::now();
            draw();
            ticking_ = true;
        }
        ticker_ = std::thread([this] { tick(); });
    }

    void OnTestDisabled(const testing::TestInfo& test) override {
        const std::lock_guard lock(mutex_);
        clear();
        printer_->OnTestDisabled(test);
        draw();
    }

    void OnTestStart(const testing::TestInfo& /*test*/) override {
        const std::lock_guard lock(mutex_);
        in_test_ = true;
        held_.clear();
    }

    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.type() == testing::TestPartResult::kSuccess) return;
        const std::lock_guard lock(mutex_);
        if (in_test_) {
            held_.emplace_back(result);
            return;
        }
        clear();
        printer_->OnTestPartResult(result);
        draw();
    }

    void OnTestEnd(const testing::TestInfo& test) override {
        const std::lock_guard lock(mutex_);
        in_test_ = false;
        ++done_;
        if (test.result()->Failed()) ++failed_;
        const bool shown_whole = test.result()->Failed();
        if (shown_whole || !held_.empty()) clear();
        if (shown_whole) printer_->OnTestStart(test);
        for (const Held& event : held_) {
            if (const auto* note = std::get_if<std::string>(&event)) {
                std::fputs(note->c_str(), stdout);
            } else if (shown_whole) {
                printer_->OnTestPartResult(std::get<testing::TestPartResult>(event));
            }
        }
        if (shown_whole) printer_->OnTestEnd(test);
        held_.clear();
        draw();
    }

    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
        stop_ticking();
        const std::lock_guard lock(mutex_);
        clear();
        printer_->OnTestIterationEnd(unit, iteration);
    }

    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        printer_->OnTestProgramEnd(unit);
    }

    /// A note of the running test, kept with its failures; one outside a test is shown now.
    void note(std::string_view text) {
        const std::lock_guard lock(mutex_);
        if (in_test_) {
            held_.emplace_back(std::string(text));
            return;
        }
        clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
        draw();
    }

  private:
    using Held = std::variant<std::string, testing::TestPartResult>;

    // The progress line, drawn over the one before; blanks cover what a longer one left.
    void draw() {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
        const std::string line = std::to_string(done_) + " of " + std::to_string(total_) +
                                 " done, " + std::to_string(failed_) + " failed, " +
                                 std::to_string(seconds) + " s";
        std::string shown = "\r" + line;
        if (line.size() < drawn_) shown.append(drawn_ - line.size(), ' ');
        std::fputs(shown.c_str(), stdout);
        std::fflush(stdout);
        drawn_ = line.size();
    }

    // Blanks the progress line and leaves the cursor at its start, for text to go above it.
    void clear() {
        if (drawn_ == 0) return;
        std::fputs(("\r" + std::string(drawn_, ' ') + "\r").c_str(), stdout);
        drawn_ = 0;
    }

    // Redraws the line once a second, so that its time goes on while a long test runs.
    void tick() {
        std::unique_lock lock(mutex_);
        while (!ticked_.wait_for(lock, std::chrono::seconds(1), [this] { return !ticking_; }))
            draw();
    }

    void stop_ticking() {
        {
            const std::lock_guard lock(mutex_);
            ticking_ = false;
        }
        ticked_.notify_all();
        if (ticker_.joinable()) ticker_.join();
    }

    std::unique_ptr<testing::TestEventListener> printer_;
    std::mutex mutex_;
    std::condition_variable ticked_;
    std::thread ticker_;
    bool ticking_ = false;
    bool in_test_ = false;
    std::vector<Held> held_;  ///< the running test's failures and notes, in their order
    int total_ = 0;
    int done_ = 0;
    int failed_ = 0;
    Clock::time_point started_ = Clock::now();
    std::size_t drawn_ = 0;  ///< the length of the progress line on the screen, 0 for none
};

// Whether the runner colours its lines: as its --gtest_color says, on a terminal for "auto".
bool runner_colours() {
    const std::string flag = testing::GTEST_FLAG(color);
    if (flag == "auto") {
        const auto term = environment_variable("TERM");
        return stdout_is_terminal() && term && !term->empty() && *term != "dumb";
    }
    return flag == "yes" || flag == "true" || flag == "t" || flag == "1";
}

// The runner's printer, but a test's `[       OK ]` or `[  FAILED  ]` line gives the time its
// case ran rather than the runner's, in the runner's own words.
class CaseTimePrinter : public testing::TestEventListener {
  public:
    explicit CaseTimePrinter(std::unique_ptr<testing::TestEventListener> printer)
        : printer_(std::move(printer)) {}

    void OnTestProgramStart(const testing::UnitTest& unit) override {
        printer_->OnTestProgramStart(unit);
    }
    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override {
        printer_->OnTestIterationStart(unit, iteration);
    }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& unit) override {
        printer_->OnEnvironmentsSetUpStart(unit);
    }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& unit) override {
        printer_->OnEnvironmentsSetUpEnd(unit);
    }
    // The runner's printer takes a suite's start and end under their old names (TestCase), the
    // runner's own build keeping them: each is handed on under both.
    void OnTestSuiteStart(const testing::TestSuite& suite) override {
        printer_->OnTestSuiteStart(suite);
    }
    void OnTestCaseStart(const testing::TestCase& suite) override {
        printer_->OnTestCaseStart(suite);
    }
    void OnTestCaseEnd(const testing::TestCase& suite) override { printer_->OnTestCaseEnd(suite); }
    void OnTestStart(const testing::TestInfo& test) override { printer_->OnTestStart(test); }
    void OnTestDisabled(const testing::TestInfo& test) override { printer_->OnTestDisabled(test); }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        printer_->OnTestPartResult(result);
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        const auto milliseconds = case_milliseconds(test);
        if (!milliseconds || test.result()->Skipped()) {
            printer_->OnTestEnd(test);
            return;
        }
        const bool passed = test.result()->Passed();
        const bool colours = runner_colours();
        std::string line = colours ? (passed ? "\033[0;32m" : "\033[0;31m") : "";
        line += passed ? "[       OK ] " : "[  FAILED  ] ";
        if (colours) line += "\033[m";
        line += std::string(test.test_suite_name()) + "." + test.name();
        if (testing::GTEST_FLAG(print_time)) line += " (" + std::to_string(*milliseconds) + " ms)";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        printer_->OnTestSuiteEnd(suite);
    }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& unit) override {
        printer_->OnEnvironmentsTearDownStart(unit);
    }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& unit) override {
        printer_->OnEnvironmentsTearDownEnd(unit);
    }
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
        printer_->OnTestIterationEnd(unit, iteration);
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        printer_->OnTestProgramEnd(unit);
    }

  private:
    std::unique_ptr<testing::TestEventListener> printer_;
};

}  // namespace

// A pooled case's test only waits for the record of a run already over, and the runner times
// the wait: the case's own time is the one its test recorded.
std::optional<long long> case_milliseconds(const testing::TestInfo& test) {
    const testing::TestResult& result = *test.result();
    for (int k = 0; k < result.test_property_count(); ++k) {
        const testing::TestProperty& property = result.GetTestProperty(k);
        if (std::string_view(property.key()) != "case_time") continue;
        char* end = nullptr;
        const double seconds = std::strtod(property.value(), &end);
        if (end == property.value()) return std::nullopt;
        return std::llround(seconds * 1000);
    }
    return std::nullopt;
}

bool take_verbose_argument(int& argc, char** argv) {
    bool verbose = false;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--verbose") {
            verbose = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return verbose;
}

void choose_report(bool verbose) {
    if (const auto no_color = environment_variable("NO_COLOR"); no_color && !no_color->empty())
        testing::GTEST_FLAG(color) = "no";
    if (testing::GTEST_FLAG(list_tests) || testing::GTEST_FLAG(brief)) return;
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* runners = listeners.Release(listeners.default_result_printer());
    if (runners == nullptr) return;
    auto* printer = new CaseTimePrinter(std::unique_ptr<testing::TestEventListener>(runners));
    if (verbose || !stdout_is_terminal()) {
        listeners.Append(printer);
        return;
    }
    // The runner owns its listeners until the process ends; the notes go to this one as long.
    auto* report = new TerminalReport(std::unique_ptr<testing::TestEventListener>(printer));
    listeners.Append(report);
    set_note_printer([report](std::string_view note) { report->note(note); });
}

}  // namespace golden_live
