// Reading and validating the agent registry file.
#include "agent_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_set>

#include "agent_id.h"
#include "relative_time.h"
#include "safe_fs.h"

namespace vantle {

namespace {

// Room for well over 100,000 agents (about 57 bytes each); a file beyond this is no registry.
constexpr std::size_t max_registry_bytes = 16 * 1024 * 1024;

const char* type_name(const nlohmann::json& v) { return v.type_name(); }

/// A registry is three levels deep; the limit keeps hostile nesting from exhausting the stack
/// in the recursive parts of the JSON library (building, printing and freeing values).
constexpr int max_registry_depth = 32;
/// How much of an offending value an error message quotes.
constexpr std::size_t max_quoted = 80;

struct TooDeep {};

/// Untrusted text for a message: printable and cut short.
std::string excerpt(std::string_view text) {
    if (text.size() <= max_quoted) {
        return printable(text);
    }
    return printable(text.substr(0, max_quoted)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

/// Reads a well-formed registry straight into a Registry, with no document tree in between: a
/// tree of 100,000 agents costs tens of megabytes of small allocations. It gives up (returns
/// false from an event) at anything unusual, invalid or not; the caller then takes the tree
/// path, which finds and words the fault.
class WellFormedReader {
  public:
    using json = nlohmann::json;

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t n) { return number(n == 2); }
    bool number_unsigned(json::number_unsigned_t n) { return number(n == 2); }
    bool number_float(json::number_float_t, const json::string_t&) { return number(false); }
    bool binary(json::binary_t&) { return false; }

    bool string(json::string_t& value) {
        if (skipping()) return scalar();
        switch (slot_) {
            case Slot::last_used:
                registry_.last_used = std::move(value);
                break;
            case Slot::agent_id:
                if (!is_valid_agent_id(value)) return false;
                agent_.id = std::move(value);
                break;
            case Slot::agent_active: {
                const auto stamp = parse_utc_timestamp(value);
                if (!stamp) return false;
                agent_.last_active = *stamp;
                break;
            }
            default:
                return false;
        }
        slot_ = Slot::none;
        return true;
    }

    bool start_object(std::size_t) {
        if (skipping()) return open_skipped();
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 2 && slot_ == Slot::none) {
            depth_ = 3;
            seen_id_ = seen_active_ = false;
            agent_ = RegistryAgent{};
            return true;
        }
        return false;
    }

    bool end_object() {
        if (skipping()) return close_skipped();
        if (depth_ == 3) {
            if (!seen_id_ || !seen_active_) return false;
            registry_.agents.push_back(std::move(agent_));
            depth_ = 2;
            return true;
        }
        depth_ = 0;
        done_ = seen_version_ && seen_ids_;
        return done_;
    }

    bool start_array(std::size_t) {
        if (skipping()) return open_skipped();
        if (depth_ != 1 || slot_ != Slot::ids) return false;
        depth_ = 2;
        slot_ = Slot::none;
        return true;
    }

    bool end_array() {
        if (skipping()) return close_skipped();
        depth_ = 1;
        return true;
    }

    bool key(json::string_t& name) {
        if (skipping()) return true;
        bool* seen = nullptr;
        if (depth_ == 1) {
            if (name == "version") seen = &seen_version_, slot_ = Slot::version;
            if (name == "ids") seen = &seen_ids_, slot_ = Slot::ids;
            if (name == "last_used") seen = &seen_last_used_, slot_ = Slot::last_used;
        } else {
            if (name == "id") seen = &seen_id_, slot_ = Slot::agent_id;
            if (name == "last_active") seen = &seen_active_, slot_ = Slot::agent_active;
        }
        if (seen == nullptr) {
            skip_next_ = true;  // a member nobody reads: passed over, whatever it holds
            return true;
        }
        if (*seen) return false;  // a repeated name: let the tree decide which one counts
        *seen = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    /// The registry, once the whole text was read and nothing was amiss.
    std::optional<Registry> take() {
        if (!done_) return std::nullopt;
        std::unordered_set<std::string_view> ids;
        ids.reserve(registry_.agents.size());
        for (const auto& agent : registry_.agents) {
            if (!ids.insert(agent.id).second) return std::nullopt;
        }
        return std::move(registry_);
    }

  private:
    enum class Slot { none, version, ids, last_used, agent_id, agent_active };

    [[nodiscard]] bool skipping() const { return skip_next_ || skip_depth_ > 0; }
    bool scalar() {
        if (skip_depth_ > 0) return true;
        if (!skip_next_) return false;
        skip_next_ = false;
        return true;
    }
    bool open_skipped() {
        skip_next_ = false;
        ++skip_depth_;
        return true;
    }
    bool close_skipped() {
        --skip_depth_;
        return true;
    }
    bool number(bool is_two) {
        if (skipping()) return scalar();
        if (slot_ != Slot::version || !is_two) return false;
        slot_ = Slot::none;
        return true;
    }

    Registry registry_;
    RegistryAgent agent_;
    Slot slot_ = Slot::none;
    int depth_ = 0;  ///< 1 in the top object, 2 in "ids", 3 in one of its entries
    int skip_depth_ = 0;
    bool skip_next_ = false;
    bool seen_version_ = false, seen_ids_ = false, seen_last_used_ = false;
    bool seen_id_ = false, seen_active_ = false;
    bool done_ = false;
};

}  // namespace

Result<Registry, std::string> parse_registry(std::string_view text, std::string_view shown) {
    WellFormedReader reader;
    if (nlohmann::json::sax_parse(text, &reader)) {
        if (auto registry = reader.take()) return std::move(*registry);
    }
    const std::string file(shown);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text,
                                    [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                        if (depth >= max_registry_depth) {
                                            throw TooDeep{};
                                        }
                                        return true;
                                    });
    } catch (const TooDeep&) {
        return file + ": nested deeper than " + std::to_string(max_registry_depth) +
               " levels; not a registry file";
    } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range for 1e999
        std::string what = e.what();
        if (auto pos = what.find("] "); pos != std::string::npos) {
            what = what.substr(pos + 2);
        }
        return file + ": not valid JSON (" + what + ")";
    }
    if (!doc.is_object()) {
        return file + ": expected a JSON object at the top, found " + type_name(doc);
    }
    auto version = doc.find("version");
    if (version == doc.end()) {
        return file + ": missing \"version\" (expected 2)";
    }
    if (!version->is_number_integer() || version->get<std::int64_t>() != 2) {
        return file + ": \"version\" must be the number 2, found " + excerpt(version->dump());
    }
    auto ids = doc.find("ids");
    if (ids == doc.end()) {
        return file + ": missing \"ids\" (expected an array)";
    }
    if (!ids->is_array()) {
        return file + ": \"ids\" must be an array, found " + type_name(*ids);
    }
    Registry reg;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < ids->size(); ++i) {
        const auto& entry = (*ids)[i];
        const std::string where = file + ": ids[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            return where + " must be an object, found " + type_name(entry);
        }
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) {
            return where + ": \"id\" must be a string" +
                   (id == entry.end() ? std::string(" (missing)")
                                      : std::string(", found ") + type_name(*id));
        }
        const auto& id_text = id->get_ref<const std::string&>();
        if (!is_valid_agent_id(id_text)) {
            return where + ": invalid agent id '" + excerpt(id_text) + "' (" + describe_id_rule() +
                   ")";
        }
        if (!seen.insert(id_text).second) {
            return where + ": duplicate agent id '" + id_text + "'";
        }
        auto active = entry.find("last_active");
        if (active == entry.end() || !active->is_string()) {
            return where + ": \"last_active\" must be a string" +
                   (active == entry.end() ? std::string(" (missing)")
                                          : std::string(", found ") + type_name(*active));
        }
        const auto& active_text = active->get_ref<const std::string&>();
        auto stamp = parse_utc_timestamp(active_text);
        if (!stamp) {
            return where + ": \"last_active\" '" + excerpt(active_text) +
                   "' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ";
        }
        reg.agents.push_back(RegistryAgent{id_text, *stamp});
    }
    if (auto last = doc.find("last_used"); last != doc.end()) {
        if (!last->is_string()) {
            return file + ": \"last_used\" must be a string, found " + type_name(*last);
        }
        reg.last_used = last->get<std::string>();
    }
    return reg;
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
