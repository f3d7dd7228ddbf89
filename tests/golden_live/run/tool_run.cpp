// The tool under test: where it is, the prepared `<tool> live` command, and one traced run.
#include "tool_run.h"

#include <charconv>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "build_settings.h"
#include "check_failure.h"
#include "platform.h"
#include "run_description.h"
#include "text.h"

namespace golden_live {
namespace {

// Null means a real process is launched. Otherwise it points at the runner held inside this
// thread's innermost live ScopedToolRunner. Being thread_local, a replacement on one thread leaves
// runs on other threads alone.
thread_local ScopedToolRunner::Runner* replaced_runner = nullptr;

// Seconds with at most three decimals and no trailing zeros: "60", "0.5", "40.218".
std::string seconds_text(std::chrono::nanoseconds duration) {
    std::ostringstream out;
    // The fixed three decimals guarantee a decimal point, which is where the stripping of zeros
    // stops: 60 s goes "60.000", "60.", "60". Without the point, "60" would shrink to "6".
    out << std::fixed << std::setprecision(3) << std::chrono::duration<double>(duration).count();
    std::string text = out.str();
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// The longest limit of each check's runs, for the list of the slowest checks. Runs on many
// threads at once note theirs.
struct NotedLimits {
    std::mutex mutex;
    std::map<std::string, TimeLimit> by_check;
};
NotedLimits& noted_limits() {
    static NotedLimits limits;
    return limits;
}

void note_time_limit(const TimeLimit& limit) {
    std::string check = current_check_name();
    if (check.empty()) return;
    NotedLimits& noted = noted_limits();
    const std::lock_guard lock(noted.mutex);
    auto [at, fresh] = noted.by_check.emplace(std::move(check), limit);
    if (!fresh && at->second.limit < limit.limit) at->second = limit;
}

}  // namespace

std::optional<std::string> time_limit_of_check(const std::string& check) {
    NotedLimits& noted = noted_limits();
    const std::lock_guard lock(noted.mutex);
    const auto found = noted.by_check.find(check);
    if (found == noted.by_check.end()) return std::nullopt;
    return found->second.text();
}

std::string tool_binary() {
    if (auto value = environment_variable("VANTLE_BINARY")) return std::move(*value);
    return std::string(build_settings::default_tool_path());
}

Command live_command(const std::filesystem::path& home) {
    Command command;
    command.program = tool_binary();
    command.arguments = {"live"};
    command.environment = {
        {"HOME", path_text(home)},
        {"USERPROFILE", path_text(home)},
        {"QEL_HOME", path_text(home / ".qel")},
    };
    return command;
}

std::optional<std::chrono::nanoseconds> run_time_limit(std::source_location where) {
    const auto value = environment_variable("GOLDEN_LIVE_TIMEOUT");
    if (!value || value->empty()) return std::nullopt;
    double seconds = 0;
    const char* end = value->data() + value->size();
    // from_chars may succeed on a mere prefix: "2s" gives 2 with `stop` at the 's', so `stop` is
    // compared with `end` below. It also reads "nan", which fails every comparison; hence
    // `!(seconds > 0)` rather than `seconds <= 0`.
    const auto [stop, error] = std::from_chars(value->data(), end, seconds);
    // Accepted: a number of seconds above 0 and at most 366 days (31622400 s); empty or unset
    // for no limit. Anything else, 0, inf and 1e9 among it, stops the check saying so.
    if (error != std::errc() || stop != end || !(seconds > 0) ||
        seconds > static_cast<double>(longest_run_time_limit_seconds)) {
        stop_check("GOLDEN_LIVE_TIMEOUT must be a number of seconds above 0 and at most " +
                       std::to_string(longest_run_time_limit_seconds) +
                       "; empty or unset for no limit, got '" + show_in_message(*value) + "'",
                   where);
    }
    // The range check has to come first, as converting a double that does not fit the integer
    // count is undefined. The largest accepted value, 31622400 s, is about 3.2e16 ns, well inside
    // 64 bits.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

std::string TimeLimit::text() const { return seconds_text(limit) + " s (" + source + ")"; }

ToolRun::ToolRun(const Command& command, std::string_view run_failure_message,
                 const RunSettings& settings, std::source_location where)
    : command_(command) {
    if (settings.time_limit) {
        time_limit_ = settings.time_limit;
    } else if (const auto limit = run_time_limit(where)) {
        time_limit_ = TimeLimit{*limit, "GOLDEN_LIVE_TIMEOUT"};
    }
    command_.time_limit.reset();
    if (time_limit_) {
        command_.time_limit = time_limit_->limit;
        note_time_limit(*time_limit_);
    }
    try {
        result_ = replaced_runner != nullptr ? (*replaced_runner)(command_) : run_process(command_);
    } catch (const RunError& error) {
        stop_check(std::string(run_failure_message) + ": " + error.what(), where);
    }
    add_trace_source(*this);
    // A run that met its limit is slow too, passing or not: its line comes before its failure.
    if (command_.time_limit && (result_.timed_out || result_.elapsed * 2 > *command_.time_limit)) {
        const std::string check = current_check_name();
        std::ostringstream note;
        note << "[ SLOW     ] " << (check.empty() ? "" : check + ": ") << "the tool ran "
             << seconds_text(result_.elapsed) << " s, "
             << (result_.timed_out ? "killed at" : "over half") << " its time limit of "
             << time_limit_->text() << ":";
        for (const auto& argument : command_.arguments) note << " " << argument;
        print_note(note.str());
    }
    if (result_.timed_out) {
        // Recorded while this run is live, so that the failure shows what the streams held; a
        // constructor that throws has no destructor to take the run back off.
        std::string message =
            settings.timed_out_message ? settings.timed_out_message(result_, *time_limit_) : "";
        if (message.empty())
            message = std::string(run_failure_message) + ": timed out after " + time_limit_->text();
        record_failure(where.file_name(), static_cast<int>(where.line()), message);
        withdraw_trace_source(*this);
        throw CheckStop(message);
    }
}

ToolRun::~ToolRun() { withdraw_trace_source(*this); }

void ToolRun::describe(const FailureDetails& details, std::string& trace) const {
    // document_ is null until note_document() is called. It is borrowed, so the noted document
    // must stay alive as long as a failure may still be traced.
    describe_tool_run(details, command_, tool_binary(), result_, document_, trace);
}

std::string_view ToolRun::stdout_text() const {
    // Filled at most once and never reset, so views handed out earlier stay valid while this
    // ToolRun lives.
    if (!stdout_text_) stdout_text_.emplace(lenient_text(result_.stdout_bytes));
    return stdout_text_->view();
}

std::string_view ToolRun::stderr_text() const {
    if (!stderr_text_) stderr_text_.emplace(lenient_text(result_.stderr_bytes));
    return stderr_text_->view();
}

// runner_ is declared before previous_, so it is already built when its address is published. That
// address is why the object can be neither copied nor moved.
ScopedToolRunner::ScopedToolRunner(Runner runner)
    : runner_(std::move(runner)), previous_(std::exchange(replaced_runner, &runner_)) {}

// Restoring the previous pointer lets scopes nest: when an inner one ends, the outer runner is
// back in force. They must end in reverse order, on the thread that made them.
ScopedToolRunner::~ScopedToolRunner() { replaced_runner = previous_; }

}  // namespace golden_live
