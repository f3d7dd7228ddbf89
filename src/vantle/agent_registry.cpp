// Reading and validating the agent registry file.
#include "agent_registry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "agent_id.h"
#include "relative_time.h"
#include "safe_fs.h"

namespace vantle {

namespace {

// Room for well over 100,000 agents (about 57 bytes each); a file beyond this is no registry.
constexpr std::size_t max_registry_bytes = 16 * 1024 * 1024;

/// A registry is three levels deep; text nested deeper than this is refused wherever it stands.
/// A wrong "version" is quoted by building and printing its value, which the JSON library does
/// recursively.
constexpr int max_registry_depth = 32;
/// How much of an offending value an error message quotes.
constexpr std::size_t max_quoted = 80;

using json = nlohmann::json;
using Type = json::value_t;

/// The JSON library's name for a type, as messages have always called it.
const char* type_name(Type type) {
    // By the value of the reader's type, null (0) to discarded (9).
    static_assert(static_cast<int>(Type::null) == 0 && static_cast<int>(Type::boolean) == 4 &&
                  static_cast<int>(Type::number_integer) == 5 &&
                  static_cast<int>(Type::number_float) == 7 &&
                  static_cast<int>(Type::discarded) == 9);
    static constexpr std::array<const char*, 10> names{"null",    "object",   "array",  "string",
                                                       "boolean", "number",   "number", "number",
                                                       "binary",  "discarded"};
    return names.at(static_cast<std::size_t>(type));
}

/// Untrusted text for a message: printable and cut short.
std::string excerpt(std::string_view text) {
    if (text.size() <= max_quoted) {
        return printable(text);
    }
    return printable(text.substr(0, max_quoted)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

/// Reads the registry in one pass of SAX events straight into a Registry, with no document tree:
/// a tree of 100,000 agents costs tens of megabytes of small allocations. It keeps going past a
/// fault it finds so that the fault reported is the one the checks reach first, in their fixed
/// order: the text as JSON (and its depth), the top, "version", "ids", each entry in file order,
/// "last_used". Where a member name repeats, its last value counts, as in a JSON object.
class RegistryReader {
  public:
    explicit RegistryReader(std::string_view shown) : file_(shown) {}

    bool null() { return scalar(Type::null, nullptr); }
    bool boolean(bool value) { return scalar(Type::boolean, value); }
    bool number_integer(json::number_integer_t n) { return scalar(Type::number_integer, n); }
    bool number_unsigned(json::number_unsigned_t n) { return scalar(Type::number_unsigned, n); }
    bool number_float(json::number_float_t x, const json::string_t&) {
        return scalar(Type::number_float, x);
    }
    bool binary(json::binary_t&) { return false; }  // JSON text holds none

    bool string(json::string_t& value) {
        if (depth_ >= max_registry_depth) return too_deep();
        switch (place()) {
            case Place::id:
                id_type_ = Type::string;
                id_ = std::move(value);
                return true;
            case Place::last_active:
                active_type_ = Type::string;
                active_stamp_ = parse_utc_timestamp(value);
                if (!active_stamp_) active_text_ = std::move(value);
                return true;
            case Place::last_used:
                last_used_type_ = Type::string;
                registry_.last_used = std::move(value);
                return true;
            default:
                return scalar(Type::string, std::move(value));
        }
    }

    bool start_object(std::size_t) { return open(Type::object); }
    bool start_array(std::size_t) { return open(Type::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (depth_ >= max_registry_depth) return too_deep();
        switch (frames_[static_cast<std::size_t>(depth_ - 1)]) {
            case Frame::top:
                member_ = name == "version"     ? Place::version
                          : name == "ids"       ? Place::ids
                          : name == "last_used" ? Place::last_used
                                                : Place::ignored;
                break;
            case Frame::entry:
                member_ = name == "id"            ? Place::id
                          : name == "last_active" ? Place::last_active
                                                  : Place::ignored;
                break;
            case Frame::captured:
                captured_key_ = std::move(name);
                break;
            case Frame::ids:
            case Frame::skipped:
                break;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // parse_error, or out_of_range for a number such as 1e999
        std::string what = e.what();
        if (auto pos = what.find("] "); pos != std::string::npos) {
            what = what.substr(pos + 2);
        }
        fault_ = file_ + ": not valid JSON (" + what + ")";
        return false;
    }

    /// The registry, or what is wrong with it; call once, after the last event.
    Result<Registry, std::string> finish() {
        if (fault_) return std::move(*fault_);
        if (root_type_ != Type::object) {
            return file_ + ": expected a JSON object at the top, found " + type_name(root_type_);
        }
        if (version_ == Version::missing) {
            return file_ + ": missing \"version\" (expected 2)";
        }
        if (version_ == Version::wrong) {
            return file_ + ": \"version\" must be the number 2, found " + excerpt(version_text_);
        }
        if (!ids_type_) {
            return file_ + ": missing \"ids\" (expected an array)";
        }
        if (*ids_type_ != Type::array) {
            return file_ + ": \"ids\" must be an array, found " + type_name(*ids_type_);
        }
        // Every agent so far stands for the entry of its index; a repeat among them comes
        // before the first faulty entry, and a faulty entry's valid id is checked for a repeat
        // before its time is.
        std::unordered_set<std::string_view> seen;
        seen.reserve(registry_.agents.size());
        for (std::size_t i = 0; i < registry_.agents.size(); ++i) {
            if (!seen.insert(registry_.agents[i].id).second) {
                return duplicate(i, registry_.agents[i].id);
            }
        }
        if (entry_fault_) {
            if (entry_fault_->valid_id && seen.contains(*entry_fault_->valid_id)) {
                return duplicate(entry_fault_->index, *entry_fault_->valid_id);
            }
            return std::move(entry_fault_->message);
        }
        if (last_used_type_ && *last_used_type_ != Type::string) {
            return file_ + ": \"last_used\" must be a string, found " + type_name(*last_used_type_);
        }
        return std::move(registry_);
    }

  private:
    /// What an open object or array is to the registry.
    enum class Frame : std::uint8_t { top, ids, entry, captured, skipped };
    /// Where the next value stands.
    enum class Place : std::uint8_t {
        root,
        version,
        ids,
        last_used,
        entry,
        id,
        last_active,
        captured,
        ignored
    };
    enum class Version : std::uint8_t { missing, two, wrong };

    struct EntryFault {
        std::size_t index = 0;
        std::string message;
        std::optional<std::string> valid_id;  ///< set when the id passed and the time did not
    };

    [[nodiscard]] Place place() const {
        if (depth_ == 0) return Place::root;
        switch (frames_[static_cast<std::size_t>(depth_ - 1)]) {
            case Frame::top:
            case Frame::entry:
                return member_;
            case Frame::ids:
                return Place::entry;
            case Frame::captured:
                return Place::captured;
            case Frame::skipped:
                break;
        }
        return Place::ignored;
    }

    bool too_deep() {
        fault_ = file_ + ": nested deeper than " + std::to_string(max_registry_depth) +
                 " levels; not a registry file";
        return false;
    }

    template <typename Value>
    bool scalar(Type type, Value&& value) {
        if (depth_ >= max_registry_depth) return too_deep();
        const Place where = place();
        if (where == Place::version) {
            const json version(std::forward<Value>(value));
            if (version.is_number_integer() && version.get<std::int64_t>() == 2) {
                version_ = Version::two;
            } else {
                version_ = Version::wrong;
                version_text_ = version.dump();
            }
        } else if (where == Place::captured) {
            (void)capture(json(std::forward<Value>(value)));
        } else {
            note_type(where, type);
        }
        return true;
    }

    bool open(Type type) {
        if (depth_ >= max_registry_depth) return too_deep();
        const Place where = place();
        Frame frame = Frame::skipped;
        if (where == Place::version) {
            version_ = Version::wrong;
            captured_ = json(type);
            captured_stack_.assign(1, &captured_);
            frame = Frame::captured;
        } else if (where == Place::captured) {
            captured_stack_.push_back(capture(json(type)));
            frame = Frame::captured;
        } else if (where == Place::entry && type == Type::object) {
            start_entry();
            frame = Frame::entry;
        } else {
            note_type(where, type);
            if (where == Place::root && type == Type::object) frame = Frame::top;
            if (where == Place::ids && type == Type::array) frame = Frame::ids;
        }
        frames_[static_cast<std::size_t>(depth_++)] = frame;
        return true;
    }

    bool close() {
        switch (frames_[static_cast<std::size_t>(--depth_)]) {
            case Frame::entry:
                end_entry();
                break;
            case Frame::captured:
                captured_stack_.pop_back();
                if (captured_stack_.empty()) {
                    version_text_ = captured_.dump();
                    captured_ = nullptr;
                }
                break;
            default:
                break;
        }
        return true;
    }

    /// A value where only its type is kept: the top's, that of "ids", and any value of the wrong
    /// type where a string or an entry object belongs.
    void note_type(Place where, Type type) {
        switch (where) {
            case Place::root:
                root_type_ = type;
                break;
            case Place::ids:
                start_ids(type);
                break;
            case Place::last_used:
                last_used_type_ = type;
                registry_.last_used.reset();
                break;
            case Place::entry:
                entry_not_object(type);
                break;
            case Place::id:
                id_type_ = type;
                break;
            case Place::last_active:
                active_type_ = type;
                break;
            default:
                break;
        }
    }

    /// Adds a value to the open array or object of a wrong "version" being rebuilt for quoting.
    json* capture(json value) {
        json& parent = *captured_stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& member = parent[captured_key_];
        member = std::move(value);
        return &member;
    }

    /// A new value of "ids": what an earlier one held no longer counts.
    void start_ids(Type type) {
        ids_type_ = type;
        registry_.agents.clear();
        entries_ = 0;
        entry_fault_.reset();
    }

    [[nodiscard]] std::string where(std::size_t index) const {
        return file_ + ": ids[" + std::to_string(index) + "]";
    }

    std::string duplicate(std::size_t index, std::string_view id) const {
        return where(index) + ": duplicate agent id '" + std::string(id) + "'";
    }

    /// Keeps the first faulty entry only; the ones after it are never reached.
    void fault_in_entry(std::size_t index, std::string what,
                        std::optional<std::string> valid_id = std::nullopt) {
        if (entry_fault_) return;
        entry_fault_ = EntryFault{index, where(index) + what, std::move(valid_id)};
    }

    void entry_not_object(Type type) {
        fault_in_entry(entries_++, std::string(" must be an object, found ") + type_name(type));
    }

    void start_entry() {
        entry_index_ = entries_++;
        id_type_.reset();
        active_type_.reset();
        active_stamp_.reset();
    }

    void end_entry() {
        if (entry_fault_) return;
        const auto missing_or = [](const std::optional<Type>& type) {
            return type ? std::string(", found ") + type_name(*type) : std::string(" (missing)");
        };
        if (id_type_ != Type::string) {
            return fault_in_entry(entry_index_, ": \"id\" must be a string" + missing_or(id_type_));
        }
        if (!is_valid_agent_id(id_)) {
            return fault_in_entry(entry_index_, ": invalid agent id '" + excerpt(id_) + "' (" +
                                                    describe_id_rule() + ")");
        }
        if (active_type_ != Type::string) {
            return fault_in_entry(entry_index_,
                                  ": \"last_active\" must be a string" + missing_or(active_type_),
                                  std::move(id_));
        }
        if (!active_stamp_) {
            return fault_in_entry(entry_index_,
                                  ": \"last_active\" '" + excerpt(active_text_) +
                                      "' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ",
                                  std::move(id_));
        }
        registry_.agents.push_back(RegistryAgent{std::move(id_), *active_stamp_});
    }

    std::string file_;
    std::optional<std::string> fault_;  ///< the text is no JSON, or nested too deeply

    std::array<Frame, max_registry_depth> frames_{};
    int depth_ = 0;
    Place member_ = Place::ignored;  ///< the value of the member named by the last key read

    Type root_type_ = Type::discarded;
    Version version_ = Version::missing;
    std::string version_text_;  ///< a wrong "version", as the JSON library prints it
    json captured_;             ///< a wrong "version" that is an array or object, being rebuilt
    std::vector<json*> captured_stack_;
    std::string captured_key_;
    std::optional<Type> ids_type_;
    std::optional<Type> last_used_type_;

    Registry registry_;
    std::size_t entries_ = 0;  ///< entries of "ids" begun so far
    std::optional<EntryFault> entry_fault_;

    // The entry being read.
    std::size_t entry_index_ = 0;
    std::optional<Type> id_type_;
    std::string id_;
    std::optional<Type> active_type_;
    std::optional<std::int64_t> active_stamp_;
    std::string active_text_;
};

}  // namespace

Result<Registry, std::string> parse_registry(std::string_view text, std::string_view shown) {
    RegistryReader reader(shown);
    (void)json::sax_parse(text, &reader);  // a false return leaves its reason in the reader
    return reader.finish();
}

Result<std::optional<Registry>, std::string> load_registry(const std::filesystem::path& base) {
    const std::string shown(registry_relative_path);
    const auto path = base / registry_relative_path;
    // A link in place of the registry is refused like one in the store: nothing the tool
    // reads is taken from wherever a link happens to point.
    auto read = read_regular_file(path, max_registry_bytes);
    if (!read) {
        const FsError& error = read.error();
        switch (error.kind) {
            case FsErrc::not_found:
                return std::optional<Registry>{};
            case FsErrc::symlink:
                return shown + ": is a symbolic link; refusing to follow it";
            case FsErrc::not_regular:
                return shown + ": " + error.message +
                       (error.message == "is a directory" ? ", not a registry file" : "");
            case FsErrc::too_large:
                return shown + ": larger than 16 MiB; not a registry file";
            default:
                return shown + ": cannot read: " + error.message;
        }
    }
    const std::string& text = read.value();
    auto reg = parse_registry(text, shown);
    if (!reg) {
        return reg.error();
    }
    return std::optional<Registry>(std::move(reg.value()));
}

}  // namespace vantle
