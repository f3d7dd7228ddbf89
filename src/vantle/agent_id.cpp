// The agent id allowlist and safe display of untrusted text.
#include "agent_id.h"

namespace vantle {

namespace {

bool allowed_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9 in any case: Windows opens the device instead of
/// a file of that name (with any extension, so `CON.md` too). Refused on every system, so a
/// store moves between systems unchanged.
bool is_device_name(std::string_view text) {
    std::string name;
    for (char c : text) {
        name += upper(c);
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") {
        return true;
    }
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '0' && name[3] <= '9';
}

}  // namespace

bool is_valid_agent_id(std::string_view text) {
    if (text.empty() || text.size() > max_agent_id_length || text.front() == '-') {
        return false;
    }
    for (char c : text) {
        if (!allowed_char(c)) {
            return false;
        }
    }
    // Names ending in a dot or space, which Windows would trim, cannot get past the allowlist.
    return !is_device_name(text);
}

std::optional<AgentId> AgentId::parse(std::string_view text) {
    if (!is_valid_agent_id(text)) {
        return std::nullopt;
    }
    return AgentId(std::string(text));
}

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return out;
}

std::string describe_id_rule() {
    return "an agent id is 1-64 characters of A-Z a-z 0-9 _ - that does not start with '-' and "
           "is no Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
}

}  // namespace vantle
