// The steering options of golden_cases, the bound on failures and the list of the slowest tests.
#include "run_steering.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform.h"
#include "terminal_report.h"
#include "tool_run.h"

namespace golden_live {
namespace {

// A whole number at least `least`, else nothing.
std::optional<unsigned> whole_number(std::string_view text, unsigned least) {
    // Parsing into an unsigned number refuses a sign or a leading blank: "-1", "+3" and " 3" all
    // give nothing.
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // `stop != end` refuses a number with something after it, as "3x"; a value too large for
    // unsigned comes back as an error.
    if (text.empty() || error != std::errc() || stop != end || value < least) return std::nullopt;
    return value;
}

// Takes `--name=N` or `--name N` at `argv[i]` (moving `i` past its value) into `value`; false
// when the argument is another.
bool take_number(std::string_view name, unsigned least, int argc, char** argv, int& i,
                 std::optional<unsigned>& value, std::string& error) {
    const std::string_view argument = argv[i];
    std::string_view text;
    if (argument == name) {
        // The option is claimed even when its value is missing: true with `error` set makes the
        // caller stop instead of keeping the argument for the runner.
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a number";
            return true;
        }
        // The next argument is the value whatever it looks like: `--slowest --failed` is refused
        // with "got '--failed'", not read as two options.
        text = argv[++i];
    } else if (argument.starts_with(name) && argument.size() > name.size() &&
               argument[name.size()] == '=') {
        // `--slowest=` leaves an empty text here, which whole_number refuses. `--slowest5`,
        // without "=", is not this option and goes on to the other branch.
        text = argument.substr(name.size() + 1);
    } else {
        return false;
    }
    value = whole_number(text, least);
    if (!value) {
        error = std::string(name) + " takes a whole number" + (least > 0 ? " above 0" : "") +
                ", got '" + std::string(text) + "'";
    }
    return true;
}

std::string seconds_text(long long milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000);
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Steering take_steering_arguments(int& argc, char** argv) {
    Steering out;
    // Set ahead of the loop, so that a `--max-failures` among the arguments overrides it.
    if (testing::GTEST_FLAG(fail_fast)) out.max_failures = 1;
    // The program's name stays in its place; with no arguments at all nothing is read.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        std::optional<unsigned> number;
        if (std::string_view(argv[i]) == "--failed") {
            out.failed_only = true;
        } else if (take_number("--max-failures", 1, argc, argv, i, number, out.error)) {
            // An option given twice keeps its last value.
            if (number) out.max_failures = *number;
        } else if (take_number("--slowest", 0, argc, argv, i, number, out.error)) {
            if (number) out.slowest = *number;
        } else {
            // Closes the gaps in place: `kept` is never past `i`, so no argument is overwritten
            // before it is read. From "prog --failed x", x moves to index 1 and argc becomes 2.
            argv[kept++] = argv[i];
        }
        // Leaves with `argc` as it was and the arguments perhaps partly moved, so the caller must
        // look at `error` before using them.
        if (!out.error.empty()) return out;
    }
    argc = kept;
    return out;
}

unsigned slowest_count(const Steering& steering) {
    // An explicit 0 is a value too: it turns the list off even on a terminal.
    if (steering.slowest) return *steering.slowest;
    return stdout_is_terminal() ? 5 : 0;
}

std::string FailureBound::why_not_run() const {
    return "not run: the run stops after " + plural(max_, "failure", "failures") +
           " (--max-failures=" + std::to_string(max_) + ")";
}

void report_stop(const testing::UnitTest& unit, const FailureBound& bound) {
    // When the last test is the one that meets the bound, nothing was left out and no line is
    // printed.
    if (!bound.reached() || unit.skipped_test_count() == 0) return;
    std::printf(
        "golden_cases: stopped after %s (--max-failures=%u): %s did not run\n",
        plural(bound.max(), "failure", "failures").c_str(), bound.max(),
        plural(static_cast<std::size_t>(unit.skipped_test_count()), "test", "tests").c_str());
    std::fflush(stdout);
}

void report_slowest(const testing::UnitTest& unit, unsigned count) {
    if (count == 0) return;
    struct Timed {
        long long milliseconds;
        const testing::TestInfo* test;
    };
    std::vector<Timed> timed;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            if (!test.should_run() || test.result()->Skipped()) continue;
            timed.push_back(
                {case_milliseconds(test).value_or(test.result()->elapsed_time()), &test});
        }
    }
    if (timed.empty()) return;
    // A stable sort keeps tests of equal time in the order the runner holds them.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return a.milliseconds > b.milliseconds;
    });
    // Only ever shortens: asked for 5 when 3 tests ran, the list and its heading both say 3.
    if (timed.size() > count) timed.resize(count);
    std::printf("golden_cases: the %s:\n",
                timed.size() == 1 ? "slowest test"
                                  : ("slowest " + std::to_string(timed.size()) + " tests").c_str());
    for (const Timed& entry : timed) {
        const std::string name =
            std::string(entry.test->test_suite_name()) + "." + entry.test->name();
        // The limit is looked up under the full name, suite and test joined by a dot, as it is
        // printed.
        const auto limit = time_limit_of_check(name);
        std::printf("  %8s s  %s  (time limit: %s)\n", seconds_text(entry.milliseconds).c_str(),
                    name.c_str(), limit ? limit->c_str() : "none");
    }
    std::fflush(stdout);
}

}  // namespace golden_live
