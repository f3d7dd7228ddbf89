// Running a suite executable once and judging the verdicts in its GoogleTest JSON report.
#include "suite_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "baseline_cache.h"
#include "baseline_skip.h"
#include "check_registry.h"
#include "child_process.h"
#include "fixture_files.h"
#include "platform.h"
#include "process_ids.h"

namespace faults {
namespace {

// A private directory for the report, whose name says what it holds; removed when the run is
// over.
class ReportFile {
  public:
    // A throw here leaves no object behind, so the destructor runs only for a directory that was
    // really made. `path_` is just a name at this point: the suite creates the file when it writes
    // its report.
    ReportFile() {
        std::string error;
        const auto directory = golden_live::make_temp_directory("golden_live_report", error);
        if (!directory) throw std::runtime_error("cannot create a report directory: " + error);
        directory_ = *directory;
        path_ = directory_ / "report.json";
    }
    // Each object removes its directory when it dies, so a copy would delete the tree while the
    // other object still uses it.
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    // Takes everything a run put in the directory with it, the default pid file and the record of
    // real tools included, so these must be read before the object goes out of scope.
    ~ReportFile() { golden_live::remove_tree(directory_); }
    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

// The check whose body holds `line` of `file`: the one defined last at or above that line in that
// file; empty for a line above every check there (a helper the checks share).
std::string_view check_defined_at(std::string_view file, int line) {
    std::string_view found;
    int start = 0;
    for (const auto& check : golden_live::check_registry()) {
        if (check.source.file == file && check.source.start_line <= line &&
            check.source.start_line > start) {
            start = check.source.start_line;
            found = check.name;
        }
    }
    return found;
}

// The file and line a failure names first ("file:line" leads its text in the report).
std::pair<std::string, int> failure_location(std::string_view failure) {
    const std::string_view first = failure.substr(0, failure.find('\n'));
    // The last colon is the one before the line number; an earlier one belongs to the path, so
    // "C:/x/a.cpp:42" splits into "C:/x/a.cpp" and 42.
    const std::size_t colon = first.rfind(':');
    if (colon == std::string_view::npos) return {std::string(first), 0};
    return {std::string(first.substr(0, colon)),
            std::atoi(std::string(first.substr(colon + 1)).c_str())};
}

// Ends the real tools that the fault tool started and that outlive it, where the system lets a
// run end only its child's group: the fault tool was killed first, and its real tool, in a
// group of its own, would run on (a pulse-wait writing into a sandbox already removed). Where a
// run follows what left its group, the suite has ended them itself.
void end_real_tools_left(const std::filesystem::path& record) {
    if (golden_live::can_end_escaped_descendants()) return;
    std::istringstream lines(golden_live::read_file(record).bytes);
    std::set<process_ids::ProcessId> left;
    // The record is a run of words in the order they were written: a bare id adds a process,
    // "ended" and an id takes it out again. "41 57 ended 41" leaves only 57. Because order counts,
    // an id the system hands out a second time is back in the set.
    for (std::string word; lines >> word;) {
        if (word == "ended") {
            if (lines >> word) left.erase(std::atoll(word.c_str()));
        } else {
            left.insert(std::atoll(word.c_str()));
        }
    }
    // An id can still be listed though its process is gone, so only those running are ended. A
    // failed end is not reported and leaves the run's own result as it is.
    for (const process_ids::ProcessId id : left)
        if (process_ids::running(id)) (void)process_ids::end(id);
}

}  // namespace

// GoogleTest finds this overload by the argument's namespace and uses it when a comparison of
// verdicts fails, in place of a dump of the object's bytes.
void PrintTo(const Verdict& verdict, std::ostream* out) {
    *out << (verdict.passed ? "passed" : "failed: " + verdict.failure);
}

void announce_step(std::string_view what) {
    // The line is put together first and written by one call, so that runs announced from several
    // threads of run_suites do not mix within a line.
    const std::string line = "[ STEP     ] " + std::string(what) + "\n";
    std::fputs(line.c_str(), stdout);
    // Stdout to a pipe or a file is buffered in blocks; without the flush, a test killed later
    // would take the line with it.
    std::fflush(stdout);
}

std::string command_line(const std::string& program, const Environment& environment,
                         const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& [name, value] : environment) line += name + "='" + value + "' ";
    line += program;
    for (const auto& argument : arguments) line += " '" + argument + "'";
    return line;
}

SuiteRun run_suite(const std::string& suite, const Environment& environment,
                   const std::vector<std::string>& arguments,
                   const std::optional<SuiteBound>& bound) {
    // Declared first so that it outlives all that follows: the report, the pid file and the record
    // of real tools are read from its directory before it is removed, also when an exception
    // leaves the function.
    const ReportFile report_file;
    golden_live::Command command;
    command.program = suite;
    command.arguments = arguments;
    command.arguments.push_back("--gtest_output=json:" + report_file.path().string());
    command.environment = environment;
    // A copy, because the pid file may be filled in below; past_bound must be given this one, not
    // the caller's `bound`, whose path may be empty.
    std::optional<SuiteBound> run_bound = bound;
    if (run_bound) {
        if (run_bound->pid_file.empty()) run_bound->pid_file = report_file.directory() / "pids";
        command.environment.emplace_back("FAULT_TOOL_PID_FILE",
                                         golden_live::path_text(run_bound->pid_file));
        command.time_limit = run_bound->time;
    }
    // Shows the caller's arguments and the environment so far: the report flag and the variables
    // added below are left out of the printed line.
    announce_step("running " + command_line(suite, command.environment, arguments));
    // A suite of cases keeps its failures for its next run: the proofs' runs keep theirs apart,
    // out of the build's record, unless a test names a folder of its own.
    const bool keeps_record =
        std::any_of(environment.begin(), environment.end(),
                    [](const auto& v) { return v.first == "GOLDEN_CASES_LAST_FAILED"; });
    if (!keeps_record) {
        command.environment.emplace_back("GOLDEN_CASES_LAST_FAILED",
                                         golden_live::path_text(report_file.directory()));
    }
    const std::filesystem::path real_tools = report_file.directory() / "real-tools";
    command.environment.emplace_back("FAULT_TOOL_REAL_TOOLS", golden_live::path_text(real_tools));
    const golden_live::RunResult result = golden_live::run_process(command);
    // Comes before the check for a timeout, since a killed run is the one likely to leave real
    // tools behind, and before the directory with the record goes.
    end_real_tools_left(real_tools);
    // Only a bounded run is given a time limit here, and reading `*run_bound` rests on that.
    if (result.timed_out) {
        throw std::runtime_error(past_bound(suite, *run_bound, result.stdout_bytes.view()));
    }
    const golden_live::FileRead read = golden_live::read_file(report_file.path());
    // The exit code is no sign of a run that went wrong, as failing tests also make it nonzero. A
    // missing or empty report is, for instance after a crash before GoogleTest wrote it.
    if (!read.error.empty() || read.bytes.empty()) {
        throw std::runtime_error(suite + " left no report (" +
                                 golden_live::describe_ending(result) +
                                 "); stderr: " + std::string(result.stderr_bytes.view()));
    }
    return {result.exit_code, read_report(read.bytes), std::string(result.stdout_bytes.view())};
}

std::vector<SuiteRun> run_suites(const std::string& suite,
                                 const std::vector<Environment>& environments,
                                 const std::vector<std::string>& arguments, std::size_t at_once) {
    // Both vectors get their full size up front, so each thread writes only the elements of the
    // index it drew, with no lock, and results stay in the environments' order.
    std::vector<SuiteRun> runs(environments.size());
    std::vector<std::exception_ptr> errors(environments.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each fetch_add hands out an index once. With three environments and two workers, 0, 1
        // and 2 are shared out as workers come free; then one draws 3, the other 4, and both stop.
        for (std::size_t k; (k = next.fetch_add(1)) < environments.size();) {
            try {
                runs[k] = run_suite(suite, environments[k], arguments);
            } catch (...) {
                // An exception that left a thread's function would terminate the process, so it is
                // kept for the caller's thread, and the worker goes on to the next environment.
                errors[k] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too: an `at_once` of 0 or 1 starts no extra
    // thread, and there are never more workers than environments.
    for (std::size_t k = 1; k < std::min(at_once, environments.size()); ++k)
        threads.emplace_back(work);
    work();
    // Must come before the rethrow: destroying a thread not yet joined terminates the process, and
    // workers still write to the vectors above.
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return runs;
}

std::vector<std::int64_t> fault_tool_process_ids(const std::filesystem::path& pid_file) {
    std::istringstream in(golden_live::read_file(pid_file).bytes);
    std::vector<std::int64_t> ids;
    // The size is tested before the read, so at most two ids are taken; reading also stops at the
    // first word that is not a number.
    for (std::int64_t id = 0; ids.size() < 2 && in >> id;) ids.push_back(id);
    return ids;
}

std::string end_fault_tool_processes(const std::filesystem::path& pid_file) {
    // In the order the ids stand in the file. fault_tool_process_ids returns no more than two,
    // which keeps `roles[i]` in range.
    static constexpr std::array<std::string_view, 2> roles{"the fault tool", "its child"};
    const std::vector<std::int64_t> ids = fault_tool_process_ids(pid_file);
    std::string killed;
    std::string unkillable;
    std::string ended;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Choosing the list is also what kills: process_ids::end is called only for a process
        // found running, and its result decides between the last two lists.
        std::string& list = !process_ids::running(ids[i]) ? ended
                            : process_ids::end(ids[i])    ? killed
                                                          : unkillable;
        if (!list.empty()) list += ", ";
        list += std::string(roles[i]) + " (pid " + std::to_string(ids[i]) + ")";
    }
    if (ids.empty()) return "the fault tool wrote no process ids to " + pid_file.string();
    std::string text;
    // Empty lists are passed over. With the tool gone and its child alive the text is "still
    // running, now killed: its child (pid 13); already ended: the fault tool (pid 12)".
    for (const auto& [what, list] : {std::pair{"still running, now killed: ", &killed},
                                     std::pair{"still running even after a kill: ", &unkillable},
                                     std::pair{"already ended: ", &ended}}) {
        if (list->empty()) continue;
        if (!text.empty()) text += "; ";
        text += what + *list;
    }
    return text;
}

// Building this message also kills what is left of the fault tool, so it has to be called while
// the pid file still exists.
std::string past_bound(const std::string& suite, const SuiteBound& bound,
                       std::string_view suite_output) {
    return suite + " did not end within its bound of " + std::to_string(bound.time.count()) +
           " s, and was killed\n" + end_fault_tool_processes(bound.pid_file) +
           "\nwhat it printed by then:\n" + std::string(suite_output);
}

Report read_report(std::string_view json_text) {
    Report report;
    try {
        const auto document = nlohmann::json::parse(json_text);
        for (const auto& suite : document.at("testsuites")) {
            for (const auto& test : suite.at("testsuite")) {
                Verdict verdict;
                // GoogleTest writes "failures" only for a test that failed; without it the verdict
                // keeps its default, passed.
                if (const auto failures = test.find("failures"); failures != test.end()) {
                    for (const auto& failure : *failures) {
                        if (!verdict.failure.empty()) verdict.failure += "\n";
                        verdict.failure += failure.at("failure").get<std::string>();
                        verdict.passed = false;
                    }
                }
                // The key holds the suite's name too, as in
                // "golden_live.golden_list_psyches_empty"; lookups in a report must use this full
                // form.
                const std::string name =
                    suite.at("name").get<std::string>() + "." + test.at("name").get<std::string>();
                if (!report.emplace(name, std::move(verdict)).second) {
                    throw std::runtime_error("test reported twice: " + name);
                }
            }
        }
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("malformed report: ") + error.what());
    }
    return report;
}

// Without a trace, find gives npos and the whole text comes back. The result is a view into the
// caller's string and must not outlive it.
std::string_view message_part(std::string_view failure) {
    return failure.substr(0, failure.find("\nGoogle Test trace:"));
}

std::optional<std::string> problem_in_baseline(const SuiteRun& run, bool the_fourteen) {
    std::vector<BaselineFailure> failing;
    for (const auto& [name, verdict] : run.report) {
        if (!verdict.passed) failing.push_back({name, verdict.failure});
    }
    // A run cut short can hold passing verdicts only, so for the checks the number must equal the
    // registry's. A suite of cases has no such number to compare with, and one verdict is enough.
    const bool all_ran = the_fourteen ? run.report.size() == golden_live::check_registry().size()
                                      : !run.report.empty();
    if (!failing.empty()) return baseline_skip_line(failing);
    if (!all_ran) {
        return "the tool fails the suite on its own (" + std::to_string(run.report.size()) +
               " verdicts, exit code " + std::to_string(run.exit_code) +
               "); fix the tool first (scripts/run-suite shows why), then this proof of the "
               "suite runs";
    }
    return std::nullopt;
}

namespace {

/// A baseline run, made once per process and pair of suite and tool, or once per CTest run where
/// GOLDEN_LIVE_BASELINE_CACHE names the folder the fault tests share (baseline_cache.h).
using Baseline = BaselineOutcome;

const Baseline& baseline(const std::string& suite, const std::string& tool) {
    static std::mutex lock;
    // A map's elements stay where they are, so the references handed out stay good.
    static std::map<std::pair<std::string, std::string>, Baseline> known;
    // Held through the run itself, so a second thread asking for the same pair waits for the
    // result instead of running the suite again.
    const std::lock_guard guard(lock);
    const auto key = std::make_pair(suite, tool);
    if (const auto found = known.find(key); found != known.end()) return found->second;
    const auto folder = baseline_cache_folder();
    if (folder) {
        if (auto stored = load_baseline(*folder, suite, tool)) {
            announce_step("the baseline of " + suite + " against " + tool + " from " +
                          folder->string() + ", made by an earlier test of this CTest run");
            return known.emplace(key, std::move(*stored)).first->second;
        }
    }
    Baseline made;
    try {
        made.run = run_suite(suite, {{"VANTLE_BINARY", tool}});
    } catch (const std::exception& error) {
        // The error is stored as the outcome, so a suite that could not run is not tried again for
        // this pair in this process.
        made.error = error.what();
    }
    // Only a run every test passed is shared: a failing or missing one (a flake, say) is made
    // again by each process, as it would be without the folder.
    const bool clean =
        made.run && std::all_of(made.run->report.begin(), made.run->report.end(),
                                [](const auto& entry) { return entry.second.passed; });
    // all_of is true for an empty report, hence the separate test that there are verdicts at all.
    if (folder && clean && !made.run->report.empty()) store_baseline(*folder, suite, tool, made);
    return known.emplace(key, std::move(made)).first->second;
}

}  // namespace

std::optional<std::string> baseline_problem(const std::string& suite, const std::string& tool,
                                            bool the_fourteen) {
    const Baseline& made = baseline(suite, tool);
    if (!made.run) return "the suite does not run against the tool: " + made.error;
    return problem_in_baseline(*made.run, the_fourteen);
}

const Report& baseline_report(const std::string& suite, const std::string& tool) {
    // Static because a reference to it is returned.
    static const Report none;
    const Baseline& made = baseline(suite, tool);
    return made.run ? made.run->report : none;
}

Report without_sandbox_paths(Report report) {
    // Covers sandboxes and report directories alike: "/tmp/golden_live_report-a1B2c3/report.json"
    // becomes "/tmp/golden_live-SANDBOX/report.json".
    static const std::regex sandbox("golden_live(_report)?-[A-Za-z0-9]{6,16}");
    for (auto& [name, verdict] : report) {
        verdict.failure = std::regex_replace(verdict.failure, sandbox, "golden_live-SANDBOX");
    }
    return report;
}

void expect_verdicts(const SuiteRun& run, std::span<const FailingCheck> failing,
                     std::string_view label) {
    SCOPED_TRACE(std::string(label));
    // A copy from which each registered check's verdict is taken out once found, so what is left
    // after the loop belongs to no known check.
    Report remaining = run.report;
    for (const auto& check : golden_live::check_registry()) {
        const std::string name =
            std::string(golden_live::check_suite_name) + "." + std::string(check.name);
        const auto found = remaining.find(name);
        if (found == remaining.end()) {
            ADD_FAILURE() << name << " has no verdict";
            continue;
        }
        // Copied before the erase, which destroys the element `found` points to.
        const Verdict verdict = found->second;
        remaining.erase(found);
        const auto expected =
            std::find_if(failing.begin(), failing.end(),
                         [&](const FailingCheck& f) { return f.check == check.name; });
        if (expected == failing.end()) {
            EXPECT_TRUE(verdict.passed) << name << " should pass, failed with:\n"
                                        << verdict.failure;
            continue;
        }
        if (verdict.passed) {
            ADD_FAILURE() << name << " should fail but passed";
            continue;
        }
        // An editor's link to the failure lands in the check, never in a helper it calls.
        const auto [file, line] = failure_location(verdict.failure);
        EXPECT_EQ(check_defined_at(file, line), check.name)
            << name << " failure is recorded at " << file << ":" << line
            << ", outside the check's own body";
        // Required texts may stand anywhere in the failure, trace lines included, while the
        // unwanted ones below are looked for in the message alone.
        for (const auto text : expected->carries) {
            EXPECT_NE(verdict.failure.find(text), std::string::npos)
                << name << " failure lacks '" << text << "':\n"
                << verdict.failure;
        }
        const std::string_view message = message_part(verdict.failure);
        for (const auto text : expected->lacks) {
            EXPECT_EQ(message.find(text), std::string::npos)
                << name << " failure should not carry '" << text << "':\n"
                << verdict.failure;
        }
    }
    for (const auto& [name, verdict] : remaining)
        ADD_FAILURE() << "unexpected test in report: " << name;
    // The loop above goes by the registry and would never look at a misspelt name in `failing`, so
    // each is checked here.
    for (const auto& expected : failing) {
        const bool known =
            std::any_of(golden_live::check_registry().begin(), golden_live::check_registry().end(),
                        [&](const auto& check) { return check.name == expected.check; });
        EXPECT_TRUE(known) << "the table names an unknown check: " << expected.check;
    }
    // GoogleTest's RUN_ALL_TESTS gives 1 when a test failed and 0 otherwise, so another code
    // points to an ending the verdicts do not explain.
    EXPECT_EQ(run.exit_code, failing.empty() ? 0 : 1)
        << "suite exit code disagrees with its verdicts";
}

}  // namespace faults
