// pick-spec answers built from the registry.
#include "pick_spec.h"

#include <algorithm>
#include <vector>

#include "agent_id.h"
#include "relative_time.h"

namespace vantle {

namespace {

// Builds JSON answers from an optional registry, whose size decides between offering starters,
// naming the single agent or listing several. The listing exists twice: as a JSON value, and as
// text assembled directly when the ids need no escaping. Both take their order from newest_first
// and their wording from describe_age, so their output agrees. Objects are ordered, so keys appear
// in the order they are assigned.
nlohmann::ordered_json starter(const char* label, const char* description) {
    nlohmann::ordered_json o;
    o["label"] = label;
    o["description"] = description;
    return o;
}

/// The agents newest first, ties by id. The sort moves compact keys (time and position), not
/// agents, and reads an id only to break a tie: sorting 100,000 agents by pointer spent most of
/// its time on cache misses.
std::vector<const RegistryAgent*> newest_first(const Registry& registry) {
    struct Key {
        std::int64_t last_active;
        std::size_t index;
    };
    const auto& all = registry.agents;
    std::vector<Key> keys;
    keys.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        keys.push_back(Key{all[i].last_active, i});
    }
    // For last_active 50, 90, 90 with ids c, b, a, the keys sort to positions 2, 1, 0, giving a,
    // b, c.
    std::sort(keys.begin(), keys.end(), [&all](const Key& a, const Key& b) {
        if (a.last_active != b.last_active) {
            return a.last_active > b.last_active;
        }
        return all[a.index].id < all[b.index].id;
    });
    std::vector<const RegistryAgent*> agents;
    agents.reserve(keys.size());
    for (const Key& key : keys) {
        // The pointers refer into registry.agents, so they hold only while that vector is left
        // unchanged.
        agents.push_back(&all[key.index]);
    }
    return agents;
}

}  // namespace

// The literals below must spell the same keys, key order and wording as pick_spec(), or the answer
// would change with the path taken. Zero or one agent also takes the general path, since those
// answers have another shape.
std::string pick_spec_line(const std::optional<Registry>& registry, std::int64_t now) {
    // Valid ids and the age wording are plain ASCII with nothing to escape; anything else goes
    // through the JSON library.
    const bool plain = registry && registry->agents.size() > 1 &&
                       std::all_of(registry->agents.begin(), registry->agents.end(),
                                   [](const RegistryAgent& a) { return is_valid_agent_id(a.id); });
    if (!plain) {
        return to_line(pick_spec(registry, now));
    }
    std::string out = R"({"kind":"pick","options":[)";
    // An estimate of 100 bytes per agent to limit reallocation; longer output still grows the
    // string.
    out.reserve(registry->agents.size() * 100);
    bool first = true;
    for (const RegistryAgent* agent : newest_first(*registry)) {
        // The comma goes before each entry but the first, so none trails before the closing
        // bracket.
        out += first ? R"({"label":")" : R"(,{"label":")";
        first = false;
        out += agent->id;
        out += R"(","id":")";
        out += agent->id;
        out += R"(","description":"last active )";
        out += describe_age(now - agent->last_active);
        out += R"("})";
    }
    out += "]}\n";
    return out;
}

nlohmann::ordered_json pick_spec(const std::optional<Registry>& registry, std::int64_t now) {
    nlohmann::ordered_json out;
    // A missing registry and an empty one get the same answer, which also makes front() below safe
    // to call.
    if (!registry || registry->agents.empty()) {
        out["kind"] = "prompt-new";
        out["options"] = nlohmann::ordered_json::array(
            {starter("repo-bug-handler",
                     "Start a new agent that triages and fixes bugs in this "
                     "repository"),
             starter("feature-builder", "Start a new agent that designs and implements a feature"),
             starter("code-reviewer",
                     "Start a new agent that reviews changes and points out problems")});
        return out;
    }
    if (registry->agents.size() == 1) {
        out["kind"] = "auto";
        out["id"] = registry->agents.front().id;
        return out;
    }
    auto options = nlohmann::ordered_json::array();
    for (const RegistryAgent* agent : newest_first(*registry)) {
        nlohmann::ordered_json o;
        o["label"] = agent->id;
        o["id"] = agent->id;
        o["description"] = "last active " + describe_age(now - agent->last_active);
        options.push_back(std::move(o));
    }
    out["kind"] = "pick";
    out["options"] = std::move(options);
    return out;
}

nlohmann::ordered_json resolve_spec(std::string_view given,
                                    const std::optional<Registry>& registry) {
    nlohmann::ordered_json out;
    out["kind"] = "resolve";
    out["id"] = std::string(given);
    // The first failing check supplies the error, so a malformed id is reported as such even
    // without a registry. The last branch may dereference the registry because the one before it
    // has ruled out an empty optional.
    if (!is_valid_agent_id(given)) {
        out["error"] = "invalid agent id: " + describe_id_rule();
    } else if (!registry) {
        out["error"] = "no agent registry at " + std::string(registry_relative_path);
    } else if (std::none_of(registry->agents.begin(), registry->agents.end(),
                            [&](const RegistryAgent& a) { return a.id == given; })) {
        out["error"] = "unknown agent id: not in " + std::string(registry_relative_path);
    }
    return out;
}

std::string to_line(const nlohmann::ordered_json& value) {
    // Indent -1 keeps the value on one line, and newlines inside strings are escaped, so the
    // appended one is the only line break.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace vantle
