// Text services for the suite: lenient UTF-8 decoding, White_Space trimming, strict i32 parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace golden_live {

/// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD; the result is
/// always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

/// Whether bytes are valid UTF-8 as a whole (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Removes leading and trailing characters with the Unicode White_Space property from valid UTF-8.
std::string_view trim_white_space(std::string_view text);

enum class IntParseError { empty, invalid_digit, too_large, too_small };

/// Name of a parse-error kind as failure messages show it: "empty", "invalid digit", ...
std::string_view to_string(IntParseError error);

/// Parses a decimal signed 32-bit integer: one optional sign, then ASCII digits only.
std::variant<std::int32_t, IntParseError> parse_i32(std::string_view text);

/// Renders bytes with invisible ones made visible: "\r", "\n", "\t", "\xNN" and "\\".
std::string visible_bytes(std::string_view bytes);

}  // namespace golden_live
