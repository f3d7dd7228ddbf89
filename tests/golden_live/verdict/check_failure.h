// How a check fails: the failure is recorded with the runner at once, its message first and then,
// as trace lines, what the check has live (trace_for_failure); a stop then unwinds the check with
// a CheckStop, releasing whatever it owns.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "failure_trace.h"
#include "text.h"

namespace golden_live {

class CheckStop : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Records `message`, then `user` on a line of its own when there is one, as a fatal failure of
/// the running check, with the failure's context as its trace. The runner takes the message as a
/// C string and writes it into XML and JSON reports, so a message that still holds a NUL or bytes
/// that are not UTF-8 is shown the way stream text is (see message_text).
void record_failure(const char* file, int line, const std::string& message,
                    const FailureDetails& details = {},
                    const ::testing::Message& user = ::testing::Message());

/// While it lives, a failure recorded on this thread is placed at `file`:`line` instead of the
/// suite's source line given for it: a case file's key, so that an editor or a CI page that
/// links `file:line` lands on the expectation that failed. The innermost place counts.
class FailurePlace {
  public:
    FailurePlace(std::string file, int line);
    FailurePlace(const FailurePlace&) = delete;
    FailurePlace& operator=(const FailurePlace&) = delete;
    ~FailurePlace();

  private:
    std::string file_;
    int line_;
    const FailurePlace* outer_;
    friend void record_failure(const char*, int, const std::string&, const FailureDetails&,
                               const ::testing::Message&);
};

/// What a check reported while captured, in the order it reported it: a failure as the runner
/// would have recorded it (where, and the whole message, the user's part and the trace lines
/// included), or a note (print_note) with its line in `message`.
struct CapturedReport {
    bool is_note = false;
    std::string file;
    int line = 0;
    std::string message;
};

/// While it lives, failures recorded and notes printed on this thread are kept in `into`
/// instead of going to the runner and to stdout: the runner may not be called from a thread of
/// our own while its tests start and end (a case run on a worker of the pool), and a note
/// printed there would land inside whichever test the runner shows at that moment. The test
/// then replays them. Nests: the innermost capture takes them.
class ScopedReportCapture {
  public:
    explicit ScopedReportCapture(std::vector<CapturedReport>& into);
    ScopedReportCapture(const ScopedReportCapture&) = delete;
    ScopedReportCapture& operator=(const ScopedReportCapture&) = delete;
    ~ScopedReportCapture();

  private:
    std::vector<CapturedReport>* previous_;
};

/// Hands captured reports on in their order, as the test running on this thread would have
/// made them: each failure to the runner, each note to stdout; under a ScopedReportCapture, to
/// that capture instead.
void report_captured(const std::vector<CapturedReport>& reports);

/// Prints `line` and a line end on stdout, beside the verdict of the check running on this
/// thread (`[ SLOW     ] ...`, `[ KNOWN    ] ...`), shown as message text is (show_in_message);
/// under a ScopedReportCapture, keeps it for the replay instead.
void print_note(std::string_view line);

/// Where notes go instead of stdout (each with its line end), when not captured: a report that
/// owns the screen shows them its own way. Set before any test runs; empty gives stdout back.
using NotePrinter = std::function<void(std::string_view note)>;
void set_note_printer(NotePrinter printer);

/// Records `message` as the check's failure and stops the check.
[[noreturn]] void stop_check(const std::string& message,
                             std::source_location where = std::source_location::current());
[[noreturn]] void stop_check(const std::string& message, const FailureDetails& details,
                             std::source_location where = std::source_location::current());

/// What a failed search of `searched` ("stdout", "stderr", "the context file") shows: the wanted
/// text, quoted; the message itself shows what was searched.
FailureDetails search_details(std::string_view searched, std::string_view wanted);

/// The end of an assertion whose message is made: records it when the user's part of the
/// message has been streamed in (`= ::testing::Message() << ...`).
class FailureRecorder {
  public:
    FailureRecorder(const char* file, int line, std::string message, FailureDetails details = {})
        : file_(file), line_(line), message_(std::move(message)), details_(std::move(details)) {}
    void operator=(const ::testing::Message& user) const {
        record_failure(file_, line_, message_, details_, user);
    }

  private:
    const char* file_;
    int line_;
    std::string message_;
    FailureDetails details_;
};

}  // namespace golden_live

/// ASSERT_EQ with the same message, and the failure's context in its trace; `details` (evaluated
/// only on failure) says what the message shows already. The `<<` of ASSERT_EQ works alike.
#define GOLDEN_LIVE_ASSERT_EQ_SHOWING(details, actual, expected) \
    GOLDEN_LIVE_ASSERT_EQ_RECORDED_AT(__FILE__, __LINE__, details, actual, expected)

#define GOLDEN_LIVE_ASSERT_EQ(actual, expected) \
    GOLDEN_LIVE_ASSERT_EQ_SHOWING(::golden_live::FailureDetails{}, actual, expected)

/// GOLDEN_LIVE_ASSERT_EQ recorded at `where`, a std::source_location: a procedure that checks
/// share takes its caller's as a default argument, so that a failure names the check's own line.
#define GOLDEN_LIVE_ASSERT_EQ_AT(where, actual, expected)                                    \
    GOLDEN_LIVE_ASSERT_EQ_RECORDED_AT((where).file_name(), static_cast<int>((where).line()), \
                                      ::golden_live::FailureDetails{}, actual, expected)

#define GOLDEN_LIVE_ASSERT_EQ_RECORDED_AT(file, line, details, actual, expected)                 \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                \
    if (const ::testing::AssertionResult golden_live_result_ =                                   \
            ::testing::internal::EqHelper::Compare(#actual, #expected, actual, expected))        \
        ;                                                                                        \
    else                                                                                         \
        return ::golden_live::FailureRecorder(file, line, golden_live_result_.failure_message(), \
                                              details) = ::testing::Message()

/// ASSERT_TRUE with the same message, and the failure's context in its trace.
#define GOLDEN_LIVE_ASSERT_TRUE(condition)                              \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                       \
    if (const ::testing::AssertionResult golden_live_result_ =          \
            ::testing::AssertionResult(condition))                      \
        ;                                                               \
    else                                                                \
        return ::golden_live::FailureRecorder(                          \
                   __FILE__, __LINE__,                                  \
                   ::testing::internal::GetBoolAssertionFailureMessage( \
                       golden_live_result_, #condition, "false", "true")) = ::testing::Message()
