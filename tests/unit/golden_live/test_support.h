// Shared helpers for the framework's unit tests.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "check_failure.h"

namespace golden_live::testing_support {

/// A recorded failure's message without the trace lines that follow it.
inline std::string_view message_part(std::string_view failure) {
    return failure.substr(0, failure.find("\nGoogle Test trace:\n"));
}

/// Runs `body` as a check would run it, every failure it records going into `failures`.
template <typename Body>
void record_failures_of(Body&& body, ::testing::TestPartResultArray& failures) {
    const ::testing::ScopedFakeTestPartResultReporter capture(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    try {
        std::forward<Body>(body)();
    } catch (const CheckStop&) {
    }
}

/// Runs `body` as a check would run it and returns the failure it recorded, or nothing when it
/// passed: each failure's message alone, or with `whole` also the trace lines after it. Several
/// recorded failures are joined with a line end.
template <typename Body>
std::optional<std::string> failure_of(Body&& body, bool whole = false) {
    ::testing::TestPartResultArray failures;
    record_failures_of(std::forward<Body>(body), failures);
    if (failures.size() == 0) return std::nullopt;
    std::string joined;
    for (int i = 0; i < failures.size(); ++i) {
        if (i > 0) joined += "\n";
        const std::string_view message = failures.GetTestPartResult(i).message();
        joined += whole ? message : message_part(message);
    }
    return joined;
}

/// The first failure `body` records: its message (without the trace) and the place it names.
struct RecordedFailure {
    std::string message;
    std::string file;
    int line = 0;
};

template <typename Body>
std::optional<RecordedFailure> first_failure_of(Body&& body) {
    ::testing::TestPartResultArray failures;
    record_failures_of(std::forward<Body>(body), failures);
    if (failures.size() == 0) return std::nullopt;
    const ::testing::TestPartResult& first = failures.GetTestPartResult(0);
    return RecordedFailure{std::string(message_part(first.message())),
                           first.file_name() != nullptr ? first.file_name() : "",
                           first.line_number()};
}

template <typename Body>
std::optional<std::string> whole_failure_of(Body&& body) {
    return failure_of(std::forward<Body>(body), true);
}

/// Sets or unsets one variable of this test process for a scope. Only these single-threaded unit
/// tests do this; the suite itself never changes its environment.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(name_, old_ ? old_->c_str() : nullptr); }

  private:
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        ::_putenv_s(name, value != nullptr ? value : "");  // an empty value unsets it
#else
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
#endif
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace golden_live::testing_support
