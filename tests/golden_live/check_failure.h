// How a check stops from inside a helper: the failure is recorded with the runner at once (so
// the traces of the check's live scopes still show), then a CheckStop unwinds the check,
// releasing whatever it owns.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>
#include <string>

namespace golden_live {

class CheckStop : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Records `message`, exactly as given, as a fatal failure of the running check.
inline void record_failure(const char* file, int line, const std::string& message) {
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, file, line,
                                      message.c_str()) = ::testing::Message();
}

/// Records `message` as the check's failure and stops the check.
[[noreturn]] inline void stop_check(const std::string& message,
                                    std::source_location where = std::source_location::current()) {
    record_failure(where.file_name(), static_cast<int>(where.line()), message);
    throw CheckStop(message);
}

}  // namespace golden_live
