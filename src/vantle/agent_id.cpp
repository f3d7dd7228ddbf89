// The agent id allowlist and safe display of untrusted text.
#include "agent_id.h"

namespace vantle {

namespace {

bool allowed_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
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
    return true;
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
    return "an agent id is 1-64 characters of A-Z a-z 0-9 _ - and does not start with '-'";
}

}  // namespace vantle
