// How a check fails: its message, then the failure's context as trace lines.
#include "check_failure.h"

#include <optional>
#include <utility>

namespace golden_live {
namespace {

thread_local const FailurePlace* current_place = nullptr;

}  // namespace

FailurePlace::FailurePlace(std::string file, int line)
    : file_(std::move(file)), line_(line), outer_(current_place) {
    current_place = this;
}

FailurePlace::~FailurePlace() { current_place = outer_; }

void record_failure(const char* file, int line, const std::string& message,
                    const FailureDetails& details, const ::testing::Message& user) {
    count_recorded_failure();
    if (current_place != nullptr) {
        file = current_place->file_.c_str();
        line = current_place->line_;
    }
    const std::string context = trace_for_failure(details);
    std::optional<::testing::ScopedTrace> trace;
    if (!context.empty()) trace.emplace(file, line, context);
    const bool printable = message.find('\0') == std::string::npos && is_valid_utf8(message);
    const std::string shown = printable ? std::string() : show_in_message(message);
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, file, line,
                                      printable ? message.c_str() : shown.c_str()) = user;
}

void stop_check(const std::string& message, std::source_location where) {
    stop_check(message, FailureDetails{}, where);
}

void stop_check(const std::string& message, const FailureDetails& details,
                std::source_location where) {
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
