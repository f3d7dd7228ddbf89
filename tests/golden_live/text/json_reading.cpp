// Reading the tool's JSON document, with plain and diagnostic forms of parse errors.
#include "json_reading.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text.h"

namespace golden_live {
namespace {

const Json null_value{};

// The reader's own wording without its "[json.exception.parse_error.101] parse error at line 1,
// column 2: " prefix (line and column are counted here), as valid UTF-8 (the wording quotes the
// last bytes read, which may end inside a character) and no longer than a message carries.
std::string description_of(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
    }
    if (what.starts_with("parse error")) {
        const std::size_t colon = what.find(": ");
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    return message_text(LenientText(what).view());
}

JsonParseError locate(std::string description, std::size_t bytes_read, std::string_view text) {
    JsonParseError located{std::move(description), 1, 1};
    // The offset is 1-based: the last byte read.
    const std::size_t end = std::min(bytes_read == 0 ? 0 : bytes_read - 1, text.size());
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

// Builds the document from the reader's events and takes every kind of failure the reader
// reports (syntax, a number out of range, ill-formed UTF-8 in a string) as a value instead of an
// exception. The reader keeps its own stack, and so does this builder: nesting depth is bounded
// by memory, not by the call stack. The members of every open array and object wait on one shared
// stack and are moved into place when their container closes, so no value is ever copied (an
// ordered object copies its members, deep values included, each time it grows) and an open level
// costs a few words.
class DocumentBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json()); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& value) {
        keys_.push_back(std::move(value));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        position_ = position;
        what_ = error.what();
        return false;
    }

    [[nodiscard]] Json take_document() { return std::move(document_); }
    [[nodiscard]] const std::optional<std::string>& what() const noexcept { return what_; }
    [[nodiscard]] std::size_t position() const noexcept { return position_; }

  private:
    struct Level {
        bool is_object;
        std::size_t first_value;  ///< where its members start on values_
        std::size_t first_key;    ///< and on keys_ (objects only)
    };

    bool open(bool is_object) {
        levels_.push_back({is_object, values_.size(), keys_.size()});
        return true;
    }

    bool add(Json value) {
        if (levels_.empty()) {
            document_ = std::move(value);
        } else {
            values_.push_back(std::move(value));
        }
        return true;
    }

    bool close() {
        const Level level = levels_.back();
        levels_.pop_back();
        const auto values = values_.begin() + static_cast<std::ptrdiff_t>(level.first_value);
        Json closed(level.is_object ? Json::value_t::object : Json::value_t::array);
        if (!level.is_object) {
            closed.get_ref<Json::array_t&>().assign(std::make_move_iterator(values),
                                                    std::make_move_iterator(values_.end()));
        } else {
            fill_object(closed.get_ref<Json::object_t&>(), level);
            keys_.resize(level.first_key);
        }
        values_.erase(values, values_.end());
        return add(std::move(closed));
    }

    // A repeated key keeps its first place and takes the last value. The ordered object is a
    // list underneath; it is filled directly, without the linear search that inserting by key
    // makes (an index takes its place for large objects).
    void fill_object(Json::object_t& object, const Level& level) {
        auto& list = static_cast<Json::object_t::Container&>(object);
        const std::size_t count = keys_.size() - level.first_key;
        list.reserve(count);
        constexpr std::size_t indexed_from = 16;
        std::unordered_map<std::string_view, std::size_t> places;
        for (std::size_t i = 0; i < count; ++i) {
            std::string& name = keys_[level.first_key + i];
            Json& value = values_[level.first_value + i];
            std::optional<std::size_t> repeated;
            if (count < indexed_from) {
                for (std::size_t k = 0; k < list.size() && !repeated; ++k) {
                    if (list[k].first == name) repeated = k;
                }
            } else if (const auto place = places.find(name); place != places.end()) {
                repeated = place->second;
            }
            if (repeated) {
                list[*repeated].second = std::move(value);
                continue;
            }
            list.emplace_back(std::move(name), std::move(value));
            // The list never reallocates (reserved above), so its keys can index it.
            if (count >= indexed_from) places.emplace(list.back().first, list.size() - 1);
        }
    }

    std::vector<Level> levels_;
    std::vector<Json> values_;
    std::vector<std::string> keys_;
    Json document_;
    std::optional<std::string> what_;
    std::size_t position_ = 0;
};

// Renders without recursion: a frame per open array or object, so a document nested a million
// deep renders like any other. The output goes to a sink that keeps what a message shows.
void render(const Json& root, MessageTextSink& out) {
    struct Frame {
        const Json* value;
        Json::const_iterator next;
    };
    std::vector<Frame> open;
    const Json* value = &root;
    while (true) {
        if (value != nullptr) {
            switch (value->type()) {
                case Json::value_t::null:
                    out.append("Null");
                    break;
                case Json::value_t::boolean:
                    out.append(value->get<bool>() ? "Bool(true)" : "Bool(false)");
                    break;
                case Json::value_t::number_integer:
                case Json::value_t::number_unsigned:
                case Json::value_t::number_float:
                    out.append("Number(" + value->dump() + ")");
                    break;
                case Json::value_t::string:
                    out.append("String(" + value->dump() + ")");
                    break;
                case Json::value_t::array:
                    out.append("Array [");
                    open.push_back({value, value->cbegin()});
                    break;
                case Json::value_t::object:
                    out.append("Object {");
                    open.push_back({value, value->cbegin()});
                    break;
                default:
                    out.append("Discarded");
                    break;
            }
        }
        value = nullptr;
        if (open.empty()) return;
        Frame& frame = open.back();
        if (frame.next == frame.value->cend()) {
            out.append(frame.value->is_array() ? "]" : "}");
            open.pop_back();
            continue;
        }
        if (frame.next != frame.value->cbegin()) out.append(", ");
        if (frame.value->is_object()) out.append(Json(frame.next.key()).dump() + ": ");
        value = &*frame.next;
        ++frame.next;
    }
}

// The document as JSON text, two spaces an indent, without recursion like render(). Indents
// stop growing past a depth, so a document nested a million deep costs time in its size only.
void render_pretty(const Json& root, MessageTextSink& out) {
    // A line end and the deepest indent (sixteen levels), of which each new line takes a prefix.
    constexpr std::string_view line_and_indent = "\n                                ";
    constexpr std::size_t deepest_indent = (line_and_indent.size() - 1) / 2;
    struct Frame {
        const Json* value;
        Json::const_iterator next;
    };
    std::vector<Frame> open;
    const auto new_line = [&] {
        out.append(line_and_indent.substr(0, 1 + 2 * std::min(open.size(), deepest_indent)));
    };
    const Json* value = &root;
    while (true) {
        if (value != nullptr) {
            if (value->is_array() || value->is_object()) {
                const bool empty = value->empty();
                out.append(value->is_array() ? (empty ? "[]" : "[") : (empty ? "{}" : "{"));
                if (!empty) open.push_back({value, value->cbegin()});
            } else {
                out.append(value->dump(-1, ' ', false, Json::error_handler_t::replace));
            }
        }
        value = nullptr;
        if (open.empty()) return;
        Frame& frame = open.back();
        if (frame.next == frame.value->cend()) {
            const bool array = frame.value->is_array();
            open.pop_back();
            new_line();
            out.append(array ? "]" : "}");
            continue;
        }
        if (frame.next != frame.value->cbegin()) out.append(",");
        new_line();
        if (frame.value->is_object()) {
            out.append(Json(frame.next.key()).dump(-1, ' ', false, Json::error_handler_t::replace) +
                       ": ");
        }
        value = &*frame.next;
        ++frame.next;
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
    // The reader takes a NUL byte for the end of its input, which would let anything after one
    // pass unseen. JSON has no raw NUL anywhere, so the text is read up to the first one, and
    // the NUL is the error unless the reader stopped earlier.
    const std::size_t nul = text.find('\0');
    const std::string_view readable = text.substr(0, nul);
    DocumentBuilder builder;
    try {
        (void)Json::sax_parse(readable, &builder);
    } catch (const nlohmann::json::exception& error) {
        // Not expected with a builder that reports instead of throwing; still a verdict.
        return locate(description_of(error.what()), readable.size(), text);
    }
    if (builder.what() && builder.position() <= readable.size()) {
        return locate(description_of(*builder.what()), builder.position(), text);
    }
    if (nul != std::string_view::npos) {
        return locate(
            "syntax error while parsing value - NUL byte (U+0000), which JSON never holds raw",
            nul + 1, text);
    }
    if (builder.what()) return locate(description_of(*builder.what()), builder.position(), text);
    return builder.take_document();
}

JsonRef JsonRef::operator[](std::string_view key) const {
    if (!value_->is_object()) return JsonRef(null_value);
    const auto found = value_->find(key);
    return JsonRef(found == value_->end() ? null_value : *found);
}

JsonRef JsonRef::at(std::size_t index) const {
    if (!value_->is_array() || index >= value_->size()) return JsonRef(null_value);
    return JsonRef((*value_)[index]);
}

std::optional<std::string_view> JsonRef::string() const {
    if (!value_->is_string()) return std::nullopt;
    return value_->get_ref<const std::string&>();
}

bool operator==(const JsonRef& value, std::string_view text) { return value.string() == text; }

std::string debug_rendering(const Json& value) {
    MessageTextSink out;
    render(value, out);
    return out.finish();
}

std::string pretty_rendering(const Json& value, std::size_t limit) {
    MessageTextSink out(limit);
    render_pretty(value, out);
    return out.finish();
}

void PrintTo(const JsonRef& value, std::ostream* out) { *out << debug_rendering(value.value()); }

}  // namespace golden_live
