// Expectations shared by the check groups.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "check_failure.h"
#include "text.h"

/// Stops the check unless the decoded `text` of `searched` ("stdout", "stderr", or a file)
/// holds `wanted` as a plain, case-sensitive substring; the failure is `message` followed by the
/// whole text (see message_text), and its trace quotes the wanted text.
#define GOLDEN_LIVE_ASSERT_CONTAINS(searched, text, wanted, message) \
    GOLDEN_LIVE_ASSERT_CONTAINS_RECORDED_AT(__FILE__, __LINE__, searched, text, wanted, message)

/// GOLDEN_LIVE_ASSERT_CONTAINS recorded at `where`, a std::source_location (see
/// GOLDEN_LIVE_ASSERT_EQ_AT).
#define GOLDEN_LIVE_ASSERT_CONTAINS_AT(where, searched, text, wanted, message)                     \
    GOLDEN_LIVE_ASSERT_CONTAINS_RECORDED_AT((where).file_name(), static_cast<int>((where).line()), \
                                            searched, text, wanted, message)

#define GOLDEN_LIVE_ASSERT_CONTAINS_RECORDED_AT(file, line, searched, text, wanted, message)  \
    do {                                                                                      \
        const std::string_view stream_text_ = (text);                                         \
        if (stream_text_.find(wanted) == std::string_view::npos) {                            \
            ::golden_live::record_failure(                                                    \
                file, line, std::string(message) + ::golden_live::message_text(stream_text_), \
                ::golden_live::search_details(searched, wanted));                             \
            return;                                                                           \
        }                                                                                     \
    } while (false)
