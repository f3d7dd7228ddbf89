// Expectations shared by the check groups.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "check_failure.h"

/// Stops the check unless the decoded `stream` holds `wanted` as a plain, case-sensitive
/// substring; the failure is `message` followed by the whole stream.
#define ASSERT_STREAM_CONTAINS(stream, wanted, message)                                  \
    do {                                                                                 \
        const std::string& stream_text_ = (stream);                                      \
        if (stream_text_.find(wanted) == std::string::npos) {                            \
            ::golden_live::record_failure(__FILE__, __LINE__, (message) + stream_text_); \
            return;                                                                      \
        }                                                                                \
    } while (false)
