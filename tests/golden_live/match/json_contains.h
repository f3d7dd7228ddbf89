// Whether one JSON document holds another: the case format's `expect.json` and `json_absent`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json_reading.h"
#include "text_match.h"

namespace golden_live {

/// The first place where `actual` does not hold `expected`, as "<JSON Pointer>: what differs",
/// or nullopt when it holds it. Objects hold the expected keys (more are allowed), arrays hold
/// as many elements as expected, each holding its counterpart, scalars are equal (null
/// included; 1 and 1.0 are the same number), and an expected string matches as expected text
/// does (`[..]` and the rest of text_match).
std::optional<std::string> json_difference(const Json& actual, const Json& expected,
                                           const MatchSubstitutions& substitutions);

/// Whether `pointer` (RFC 6901; "" is the whole document) names a value in `document`.
/// A pointer that cannot be read names nothing.
bool json_pointer_exists(const Json& document, std::string_view pointer);

}  // namespace golden_live
