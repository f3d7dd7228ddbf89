// How a check stops from inside a helper: the failure is recorded with the runner at once (so
// the traces of the check's live scopes still show), then a CheckStop unwinds the check,
// releasing whatever it owns.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>
#include <string>

#include "text.h"

namespace golden_live {

class CheckStop : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Records `message` as a fatal failure of the running check. The runner takes it as a C string
/// and writes it into XML and JSON reports, so a message that still holds a NUL or bytes that
/// are not UTF-8 is shown the way stream text is (see message_text); any other stays as given.
inline void record_failure(const char* file, int line, const std::string& message) {
    const bool printable = message.find('\0') == std::string::npos && is_valid_utf8(message);
    const std::string shown = printable ? std::string() : show_in_message(message);
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, file, line,
                                      printable ? message.c_str() : shown.c_str()) =
        ::testing::Message();
}

/// Records `message` as the check's failure and stops the check.
[[noreturn]] inline void stop_check(const std::string& message,
                                    std::source_location where = std::source_location::current()) {
    record_failure(where.file_name(), static_cast<int>(where.line()), message);
    throw CheckStop(message);
}

}  // namespace golden_live
