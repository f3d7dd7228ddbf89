// The agent id rule: the only way an id from outside becomes something a path may be built from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

constexpr std::size_t max_agent_id_length = 64;

/// An id that passed the allowlist: 1-64 of [A-Za-z0-9_-], not starting with '-'.
class AgentId {
  public:
    static std::optional<AgentId> parse(std::string_view text);
    const std::string& str() const { return text_; }
    friend bool operator==(const AgentId&, const AgentId&) = default;
    friend auto operator<=>(const AgentId&, const AgentId&) = default;

  private:
    explicit AgentId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

bool is_valid_agent_id(std::string_view text);

/// Makes untrusted text safe to show on a terminal: non-printable bytes become \xNN.
std::string printable(std::string_view text);

/// One-line explanation of the id rule, for error messages.
std::string describe_id_rule();

}  // namespace vantle
