// One check as the runner knows it: its name, entry, flags and where it is defined.
#pragma once

#include <optional>
#include <string_view>

namespace golden_live {

struct SourcePosition {
    std::string_view file;
    int start_line = 0;
    int start_column = 0;
    int end_line = 0;
    int end_column = 0;
};

enum class CheckKind { unit, integration };

struct ExpectedFailure {
    /// When set, the failure message must contain this text.
    std::optional<std::string_view> message_contains;
};

struct CheckDescriptor {
    std::string_view name;
    void (*entry)();
    bool ignored = false;
    std::optional<std::string_view> ignore_reason;
    std::optional<ExpectedFailure> expected_to_fail;
    CheckKind kind = CheckKind::integration;
    SourcePosition source;
};

/// The name every check is registered under with the runner.
inline constexpr std::string_view check_suite_name = "golden_live";

}  // namespace golden_live

/// Defines a check, recording where its name stands for the runner's reports.
#define GOLDEN_LIVE_CHECK(name)                                                                  \
    extern const ::golden_live::SourcePosition name##_source;                                    \
    const ::golden_live::SourcePosition name##_source{__FILE__, __LINE__, 19, __LINE__,          \
                                                      19 + static_cast<int>(sizeof(#name)) - 1}; \
    void name()
