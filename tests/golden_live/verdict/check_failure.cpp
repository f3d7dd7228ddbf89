// How a check fails: its message, then the failure's context as trace lines.
#include "check_failure.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace golden_live {
namespace {

// The innermost live FailurePlace on this thread, or null. While it is set, record_failure reports
// at its file and line instead of the ones passed in.
thread_local const FailurePlace* current_place = nullptr;

// Where this thread's reports go while a ScopedReportCapture lives; null sends them straight to
// the runner or the note printer. The vector is borrowed, so it must outlive the scope.
thread_local std::vector<CapturedReport>* capture = nullptr;

NotePrinter& note_printer() {
    static NotePrinter printer;
    return printer;
}

void show_note(const std::string& note) {
    if (note_printer()) {
        note_printer()(note);
        return;
    }
    std::fputs(note.c_str(), stdout);
    std::fflush(stdout);
}

// The message as the runner composes it: the fixed message, the user's part on a line of its
// own, then the trace lines under the runner's own heading.
std::string composed_message(const char* file, int line, const std::string& message,
                             const std::string& user, const std::string& context) {
    std::string out = message;
    // The line break goes in only between two non-empty parts: "a" and "b" give "a\nb", while an
    // empty message and "b" give just "b".
    if (!user.empty()) out = out.empty() ? user : out + "\n" + user;
    if (!context.empty()) {
        out += "\nGoogle Test trace:\n" + ::testing::internal::FormatFileLocation(file, line) +
               " " + context;
    }
    return out;
}

}  // namespace

// outer_ takes the old pointer before the body replaces it, so places nest; they must be destroyed
// in reverse order for the destructor to restore the right one.
FailurePlace::FailurePlace(std::string file, int line)
    : file_(std::move(file)), line_(line), outer_(current_place) {
    current_place = this;
}

FailurePlace::~FailurePlace() { current_place = outer_; }

ScopedReportCapture::ScopedReportCapture(std::vector<CapturedReport>& into)
    : previous_(std::exchange(capture, &into)) {}

ScopedReportCapture::~ScopedReportCapture() { capture = previous_; }

void report_captured(const std::vector<CapturedReport>& reports) {
    // With a capture active, replayed reports move on to it unchanged, so nested captures pass
    // their contents outward.
    if (capture != nullptr) {
        capture->insert(capture->end(), reports.begin(), reports.end());
        return;
    }
    for (const CapturedReport& report : reports) {
        if (report.is_note) {
            show_note(report.message);
            continue;
        }
        // The message already holds its trace text, so it goes to the runner directly;
        // record_failure would count it a second time. This macro does not return, so the
        // remaining reports still follow.
        GTEST_MESSAGE_AT_(report.file.c_str(), report.line, report.message.c_str(),
                          ::testing::TestPartResult::kFatalFailure);
    }
}

void print_note(std::string_view line) {
    std::string shown = show_in_message(line) + "\n";
    if (capture != nullptr) {
        capture->push_back({true, {}, 0, std::move(shown)});
        return;
    }
    show_note(shown);
}

void set_note_printer(NotePrinter printer) { note_printer() = std::move(printer); }

void record_failure(const char* file, int line, const std::string& message,
                    const FailureDetails& details, const ::testing::Message& user) {
    count_recorded_failure();
    if (current_place != nullptr) {
        file = current_place->file_.c_str();
        line = current_place->line_;
    }
    const std::string context = trace_for_failure(details);
    // The runner takes the message as a C string, which a NUL would cut short. Only a message that
    // needs repair is copied into shown.
    const bool printable = message.find('\0') == std::string::npos && is_valid_utf8(message);
    const std::string shown = printable ? std::string() : show_in_message(message);
    if (capture != nullptr) {
        capture->push_back(
            {false, file, line,
             composed_message(file, line, printable ? message : shown, user.GetString(), context)});
        return;
    }
    // Declared outside the condition because the trace must still be alive when the assignment
    // below reports the failure; the runner adds the active traces at that moment.
    std::optional<::testing::ScopedTrace> trace;
    if (!context.empty()) trace.emplace(file, line, context);
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, file, line,
                                      printable ? message.c_str() : shown.c_str()) = user;
}

void stop_check(const std::string& message, std::source_location where) {
    stop_check(message, FailureDetails{}, where);
}

void stop_check(const std::string& message, const FailureDetails& details,
                std::source_location where) {
    // The failure is recorded before the throw, so the exception only ends the check. A capture
    // diverts the report but not the throw.
    record_failure(where.file_name(), static_cast<int>(where.line()), message, details);
    throw CheckStop(message);
}

FailureDetails search_details(std::string_view searched, std::string_view wanted) {
    FailureDetails details;
    details.wanted = "wanted in " + std::string(searched) + ": " + quoted_text(wanted);
    details.shows_stdout = searched == "stdout";
    details.shows_stderr = searched == "stderr";
    return details;
}

}  // namespace golden_live
