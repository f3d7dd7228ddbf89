// JSON containment and JSON Pointer lookup for the case format's expectations.
#include "json_contains.h"

#include <charconv>

namespace golden_live {
namespace {

// The key "a/b~c" becomes "a~1b~0c". Each input character is escaped once, so the '~' of an added
// "~1" is not escaped again, and json_pointer_exists can read the resulting path back.
std::string escaped_token(std::string_view key) {
    std::string out;
    for (const char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string kind_of(const Json& value) { return value.type_name(); }

// A value in a message: a scalar as JSON, an object or an array by its kind only, since the
// tool's may nest too deep to render.
std::string shown(const Json& value) {
    // One article serves both structured kinds, "object" and "array".
    if (value.is_structured()) return "an " + kind_of(value);
    // The replace handler substitutes bytes that are not UTF-8, where the default one would throw
    // and lose the message.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr std::size_t limit = 200;
    if (text.size() > limit) text = text.substr(0, limit) + "...";
    return text;
}

// Walks `expected` depth first and stops at the first difference, with `at` holding the pointer to
// the current value. `actual` is entered only where `expected` has a child, so the recursion goes
// no deeper than the expectation nests.
std::optional<std::string> difference(const Json& actual, const Json& expected,
                                      const MatchSubstitutions& with, const std::string& at) {
    const std::string where = at.empty() ? "(the document)" : at;
    if (expected.is_object()) {
        if (!actual.is_object()) return where + ": wanted an object, got " + kind_of(actual);
        for (const auto& [key, value] : expected.items()) {
            const auto found = actual.find(key);
            const std::string inner = at + "/" + escaped_token(key);
            // An absent key is a difference even when null is expected; only a key that is present
            // with null satisfies that.
            if (found == actual.end()) return inner + ": missing";
            if (auto wrong = difference(*found, value, with, inner)) return wrong;
        }
        return std::nullopt;
    }
    if (expected.is_array()) {
        if (!actual.is_array()) return where + ": wanted an array, got " + kind_of(actual);
        // Equal sizes are settled first, so actual[k] below stays in range.
        if (actual.size() != expected.size()) {
            return where + ": wanted " + std::to_string(expected.size()) + " elements, got " +
                   std::to_string(actual.size());
        }
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (auto wrong = difference(actual[k], expected[k], with, at + "/" + std::to_string(k)))
                return wrong;
        }
        return std::nullopt;
    }
    if (expected.is_string()) {
        if (!actual.is_string()) {
            return where + ": wanted the string " + shown(expected) + ", got " + shown(actual);
        }
        // The expected string is the pattern and must come first: "v[..]" accepts "v1.2", but not
        // the other way round.
        if (match_text(expected.get_ref<const std::string&>(), actual.get_ref<const std::string&>(),
                       with)
                .matched)
            return std::nullopt;
        return where + ": wanted " + shown(expected) + ", got " + shown(actual);
    }
    // Json stores 1 and 1.0 under different number types, so comparing type() would part them;
    // is_number() groups them and == compares their values. Booleans and null need the same type.
    const bool same_kind =
        expected.is_number() ? actual.is_number() : expected.type() == actual.type();
    if (same_kind && actual == expected) return std::nullopt;
    return where + ": wanted " + shown(expected) + ", got " + shown(actual);
}

}  // namespace

std::optional<std::string> json_difference(const Json& actual, const Json& expected,
                                           const MatchSubstitutions& substitutions) {
    return difference(actual, expected, substitutions, "");
}

// Goes down one level for each token, with `at` on the value reached so far. The pointer is split
// at '/' before its escapes are decoded, so a "~1" inside a key never splits it.
bool json_pointer_exists(const Json& document, std::string_view pointer) {
    const Json* at = &document;
    if (pointer.empty()) return true;
    if (pointer.front() != '/') return false;
    pointer.remove_prefix(1);
    while (true) {
        const std::size_t slash = pointer.find('/');
        // On the last token `slash` is npos, and substr then takes all that is left.
        const std::string_view raw = pointer.substr(0, slash);
        std::string token;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] != '~') {
                token += raw[k];
            } else if (k + 1 < raw.size() && (raw[k + 1] == '0' || raw[k + 1] == '1')) {
                // Both characters of the escape are consumed in one step, so "~01" decodes to "~1"
                // and not to "/".
                token += raw[k + 1] == '0' ? '~' : '/';
                ++k;
            } else {
                return false;
            }
        }
        if (at->is_object()) {
            const auto found = at->find(token);
            if (found == at->end()) return false;
            at = &*found;
        } else if (at->is_array()) {
            std::size_t index = 0;
            const auto [end, error] =
                std::from_chars(token.data(), token.data() + token.size(), index);
            // An index must be plain decimal digits without a leading zero: "0" and "12" pass,
            // while "", "01", "-1", "12x", a number too large for size_t and one past the last
            // element all name nothing.
            if (token.empty() || (token.size() > 1 && token.front() == '0') ||
                error != std::errc() || end != token.data() + token.size() || index >= at->size())
                return false;
            at = &(*at)[index];
        } else {
            // A scalar has no children, so a pointer with a token left to resolve fails here.
            return false;
        }
        // Checked only once the token has been resolved. In "/a/" the text after the last slash is
        // an empty token, so the next round looks up the key "" inside a.
        if (slash == std::string_view::npos) return true;
        pointer.remove_prefix(slash + 1);
    }
}

}  // namespace golden_live
