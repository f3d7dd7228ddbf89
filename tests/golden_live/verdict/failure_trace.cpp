// The trace of a failed check: the live sources of its thread, the current check, and streams
// shown bounded.
#include "failure_trace.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "text.h"

namespace golden_live {
namespace {

// Builds what a failure shows after its message, from state kept apart for each thread: the
// registered sources, a failure counter and the marks of the running check. Owners register and
// withdraw themselves, and trace_for_failure puts the details' lead and wanted text first, then
// walks the list from its end so that the newest source speaks first. The list holds plain
// pointers, so a source has to be withdrawn or replaced before its address goes away.
thread_local std::vector<const TraceSource*> live_sources;
thread_local std::uint64_t recorded_failures = 0;
// These are views, not copies: the text given to CurrentCheck has to outlive that object.
thread_local std::string_view live_check;
thread_local std::string_view live_suite;
thread_local std::string_view live_path;
// Unlike the state above, one string for all threads and without a lock, so it has to be set
// before other threads read it.
std::string suite_executable_path;

// A stream shown on one line when it is no longer than this and has at most a final line end.
constexpr std::size_t one_line_limit = 160;

// One quoted line of output for each line of `bytes`, each line end kept in its quotes.
void append_quoted_lines(std::string& out, std::string_view bytes) {
    for (const std::string_view line : lines_with_ends(bytes)) out += "\n  " + quoted_text(line);
}

}  // namespace

void add_trace_source(const TraceSource& source) { live_sources.push_back(&source); }

void withdraw_trace_source(const TraceSource& source) noexcept {
    // Searches from the newest registration, which owners usually withdraw first. A source that is
    // not listed is ignored.
    const auto found = std::find(live_sources.rbegin(), live_sources.rend(), &source);
    // The base of a reverse iterator points one element past it, so stepping on once first makes
    // erase hit the element found.
    if (found != live_sources.rend()) live_sources.erase(std::next(found).base());
}

void replace_trace_source(const TraceSource& from, const TraceSource& to) noexcept {
    std::replace(live_sources.begin(), live_sources.end(), &from, &to);
}

std::uint64_t failures_recorded_on_this_thread() noexcept { return recorded_failures; }

void count_recorded_failure() noexcept { ++recorded_failures; }

void append_trace_line(std::string& trace, std::string_view line) {
    if (!trace.empty()) trace += '\n';
    trace += line;
}

std::string show_stream(std::string_view name, std::string_view bytes) {
    std::string out(name);
    if (bytes.empty()) return out + ": empty";
    const std::size_t first_end = bytes.find('\n');
    // "ok\n" has its line end at index 2 of 3 bytes and stays on one line; "a\nb" has text after
    // its line end and takes the listed form.
    if (bytes.size() <= one_line_limit &&
        (first_end == std::string_view::npos || first_end + 1 == bytes.size())) {
        return out + ": " + quoted_text(bytes);
    }
    out += " (" + std::to_string(bytes.size()) + " bytes):";
    const HeadAndTail cut =
        head_and_tail(bytes, trace_stream_limit / 2, trace_stream_limit - trace_stream_limit / 2);
    append_quoted_lines(out, cut.head);
    if (cut.left_out == 0 && cut.tail.empty()) return out;
    out += "\n  [... " + std::to_string(cut.left_out) + " bytes left out ...]";
    append_quoted_lines(out, cut.tail);
    return out;
}

std::string trace_for_failure(const FailureDetails& details) {
    std::string out = details.lead;
    if (!details.wanted.empty()) append_trace_line(out, details.wanted);
    for (auto source = live_sources.rbegin(); source != live_sources.rend(); ++source)
        (*source)->describe(details, out);
    return show_in_message(out);
}

void set_suite_executable(std::string path) { suite_executable_path = std::move(path); }

const std::string& suite_executable() noexcept { return suite_executable_path; }

std::string current_check_name() {
    if (live_check.empty()) return {};
    return std::string(live_suite) + "." + std::string(live_check);
}

std::string current_check_path() { return std::string(live_path); }

// Each exchange keeps the outer check's mark while setting the new one, so marks nest, provided
// they end in reverse order on the thread that made them.
CurrentCheck::CurrentCheck(std::string_view name, std::string_view suite, std::string_view path)
    : previous_(std::exchange(live_check, name)),
      previous_suite_(std::exchange(live_suite, suite)),
      previous_path_(std::exchange(live_path, path)) {}

CurrentCheck::~CurrentCheck() {
    live_check = previous_;
    live_suite = previous_suite_;
    live_path = previous_path_;
}

}  // namespace golden_live
