// Reading the tool's JSON document, with plain and diagnostic forms of parse errors.
#include "json_reading.h"

#include <sstream>

namespace golden_live {
namespace {

// Each failed JsonRef lookup refers to this one value, so a chain of lookups can go on past a
// missing key. A missing member and one that is null therefore look the same to the caller.
const Json null_value{};

// nlohmann reports "[json.exception.parse_error.101] parse error at line 1, column 2: <what>";
// keep <what>, since line and column are counted here from the byte offset.
std::string description_of(const nlohmann::json::parse_error& error) {
    const std::string_view message = error.what();
    // The first ": " ends the position, which holds none itself, so a later ": " inside the
    // description is kept. A message without one is returned whole.
    const std::size_t colon = message.find(": ");
    return std::string(colon == std::string_view::npos ? message : message.substr(colon + 2));
}

JsonParseError locate(const nlohmann::json::parse_error& error, std::string_view text) {
    JsonParseError located{description_of(error), 1, 1};
    // error.byte is the 1-based offset of the last byte read.
    const std::size_t end = std::min(error.byte == 0 ? 0 : error.byte - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++located.line;
            located.column = 1;
        } else {
            ++located.column;
        }
    }
    return located;
}

// Recurses once for each level of nesting. {"a":[1,null]} comes out as Object {"a": Array
// [Number(1), Null]}.
void render(const Json& value, std::ostream& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out << "Null";
            break;
        case Json::value_t::boolean:
            out << "Bool(" << (value.get<bool>() ? "true" : "false") << ")";
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            out << "Number(" << value.dump() << ")";
            break;
        case Json::value_t::string:
            out << "String(" << value.dump() << ")";
            break;
        case Json::value_t::array: {
            out << "Array [";
            const char* separator = "";
            for (const auto& element : value) {
                out << separator;
                render(element, out);
                separator = ", ";
            }
            out << "]";
            break;
        }
        case Json::value_t::object: {
            out << "Object {";
            const char* separator = "";
            for (const auto& [key, element] : value.items()) {
                // Wrapping the key in a Json lets dump() quote and escape it just as it does
                // string values.
                out << separator << Json(key).dump() << ": ";
                render(element, out);
                separator = ", ";
            }
            out << "}";
            break;
        }
        default:
            out << "Discarded";
            break;
    }
}

}  // namespace

std::string JsonParseError::plain() const {
    std::ostringstream out;
    out << description << " at line " << line << " column " << column;
    return out.str();
}

std::string JsonParseError::diagnostic() const {
    std::ostringstream out;
    out << "Error(" << Json(description).dump() << ", line: " << line << ", column: " << column
        << ")";
    return out.str();
}

std::variant<Json, JsonParseError> parse_json(std::string_view text) {
    // The parser skips a leading UTF-8 byte-order mark on its own; U+FEFF is no part of JSON.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return JsonParseError{
            "syntax error while parsing value - byte-order mark U+FEFF before the value", 1, 1};
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return locate(error, text);
    }
}

// Uses find, since the const operator[] of Json requires the key to exist.
JsonRef JsonRef::operator[](std::string_view key) const {
    if (!value_->is_object()) return JsonRef(null_value);
    const auto found = value_->find(key);
    return JsonRef(found == value_->end() ? null_value : *found);
}

JsonRef JsonRef::at(std::size_t index) const {
    if (!value_->is_array() || index >= value_->size()) return JsonRef(null_value);
    return JsonRef((*value_)[index]);
}

// The view points into the document's own string, so it must not outlive the document. nullopt
// tells a value of another kind from an empty string.
std::optional<std::string_view> JsonRef::string() const {
    if (!value_->is_string()) return std::nullopt;
    return value_->get_ref<const std::string&>();
}

// An empty optional equals no text, so a missing or non-string value differs even from "".
bool operator==(const JsonRef& value, std::string_view text) { return value.string() == text; }

std::string debug_rendering(const Json& value) {
    std::ostringstream out;
    render(value, out);
    return out.str();
}

void PrintTo(const JsonRef& value, std::ostream* out) { *out << debug_rendering(value.value()); }

}  // namespace golden_live
