// Reading and validating the agent registry file.
#include "agent_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "agent_id.h"
#include "relative_time.h"
#include "safe_fs.h"

namespace vantle {

namespace {

constexpr std::size_t max_registry_bytes = 4 * 1024 * 1024;
/// A registry is three levels deep; the limit keeps hostile nesting from exhausting the stack
/// in the recursive parts of the JSON library (building, printing and freeing values).
constexpr int max_registry_depth = 32;
/// How much of an offending value an error message quotes.
constexpr std::size_t max_quoted = 80;

struct TooDeep {};

const char* type_name(const nlohmann::json& v) { return v.type_name(); }

/// Untrusted text for a message: printable and cut short.
std::string excerpt(std::string_view text) {
    if (text.size() <= max_quoted) {
        return printable(text);
    }
    return printable(text.substr(0, max_quoted)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

}  // namespace

Result<Registry, std::string> parse_registry(std::string_view text, std::string_view shown) {
    const std::string file(shown);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t,
                                              nlohmann::json&) {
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
            return where + ": invalid agent id '" + excerpt(id_text) + "' (" +
                   describe_id_rule() + ")";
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
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<Registry>{};
        }
        if (errno == ELOOP) {
            return shown + ": is a symbolic link; refusing to follow it";
        }
        return shown + ": cannot read: " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return shown + ": cannot read: " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return shown + ": is a directory, not a registry file";
    }
    if (!S_ISREG(st.st_mode)) {
        return shown + ": is not a regular file";
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return shown + ": cannot read: " + std::strerror(errno);
        }
        if (n == 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_registry_bytes) {
            return shown + ": larger than 4 MiB; not a registry file";
        }
    }
    auto reg = parse_registry(text, shown);
    if (!reg) {
        return reg.error();
    }
    return std::optional<Registry>(std::move(reg.value()));
}

}  // namespace vantle
