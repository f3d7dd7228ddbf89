// Reading the tool's JSON document: one value per text, lookups where a missing key is null,
// string equality that only a JSON string can meet, and printable forms for failure reports.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace golden_live {

using Json = nlohmann::ordered_json;

struct JsonParseError {
    std::string description;
    std::size_t line = 0;    ///< 1-based
    std::size_t column = 0;  ///< 1-based, in bytes

    /// "<description> at line L column C".
    [[nodiscard]] std::string plain() const;
    /// The diagnostic form: description, line and column, each named.
    [[nodiscard]] std::string diagnostic() const;
};

/// Parses exactly one JSON value; an empty text or anything after the value is an error.
std::variant<Json, JsonParseError> parse_json(std::string_view text);

/// A value found by the reading rules; null when the key or the value is missing.
class JsonRef {
  public:
    explicit JsonRef(const Json& value) : value_(&value) {}

    /// The member `key`, or null when missing or when this is not an object.
    [[nodiscard]] JsonRef operator[](std::string_view key) const;
    /// The element at `index` of an array, or null.
    [[nodiscard]] JsonRef at(std::size_t index) const;

    [[nodiscard]] const Json& value() const noexcept { return *value_; }
    [[nodiscard]] bool is_array() const noexcept { return value_->is_array(); }
    [[nodiscard]] std::size_t size() const noexcept {
        return value_->is_array() ? value_->size() : 0;
    }
    /// The text of a JSON string; nothing for every other kind.
    [[nodiscard]] std::optional<std::string_view> string() const;

    /// Only a JSON string with exactly this text equals it.
    friend bool operator==(const JsonRef& value, std::string_view text);

  private:
    const Json* value_;
};

/// Every value tagged with its kind: Object {"kind": String("pick"), "n": Number(3), ...}; cut
/// like any text in a failure message (see message_text).
std::string debug_rendering(const Json& value);

/// The document as indented JSON text, the whole of it up to `limit` bytes, else its head and
/// tail (see MessageTextSink).
std::string pretty_rendering(const Json& value, std::size_t limit);

void PrintTo(const JsonRef& value, std::ostream* out);

}  // namespace golden_live
