// The table of the case file's keys, and the messages made from it.
#include "case_keys.h"

#include <array>

namespace golden_live {
namespace {

using enum KeyPlace;

constexpr CaseKey keys[] = {
    {top, "args", "array of strings", "required"},
    {top, "cwd", "string (a path in the home)", "the home"},
    {top, "stdin", "string", "<case>.stdin, else nothing"},
    {top, "env", "table of strings", "the suite's environment"},
    {top, "env_remove", "array of strings", "nothing removed"},
    {top, "files", "table of strings or inline tables", "no files"},
    {top, "directories", "array of strings", "no directories"},
    {top, "modes", "table of strings (octal modes)", "no modes set"},
    {top, "registry", "table", "no registry"},
    {top, "signal", "inline table", "no signal sent"},
    {top, "time_limit", "string (a duration)", "GOLDEN_LIVE_TIMEOUT's limit"},
    {top, "fail", "array of inline tables", "no call made to fail"},
    {top, "platforms", "array of strings", "every platform"},
    {top, "expect", "table", "exit code 0, <case>.stdout and <case>.stderr when they exist"},
    {top, "expected_failure", "inline table", "every expectation must hold"},
    {expect, "status", "integer, \"success\", \"failure\" or \"SIGNAME\"", "0"},
    {expect, "stdout", "string", "<case>.stdout, else not judged"},
    {expect, "stderr", "string", "<case>.stderr, else not judged"},
    {expect, "json", "string (a JSON document stdout holds)", "not judged"},
    {expect, "json_absent", "array of strings (JSON Pointers)", "not judged"},
    {expect, "files", "table of strings or false", "no file judged"},
    {expect, "directories", "table of arrays of strings", "no folder judged"},
    {expect, "unordered", "array of strings (expectations)", "lines in their order"},
    {signal, "name", "string (TERM, INT, HUP, ...)", "required"},
    {signal, "after", "string (a duration)", "0ms"},
    {signal, "wait", "\"handled\" or \"delay\"", "handled"},
    {registry, "last_used", "string", "none"},
    {registry, "agents", "array of tables", "no agents"},
    {agent, "id", "string", "required"},
    {agent, "last_active", "string (3h before now, or a timestamp)", "required"},
    {expected_failure, "expect", "string (an expectation)", "required"},
    {expected_failure, "reason", "string", "required"},
    {fail, "call", "string (a system call)", "required"},
    {fail, "errno", "string (an errno name)", "required"},
    {fail, "at", "integer or \"every\"", "required"},
    {fail, "in", "string (a path in the home)", "every path"},
    {fixture, "text", "string", "one of text, link, fifo and size is required"},
    {fixture, "link", "string (the link's target)", "not a link"},
    {fixture, "fifo", "true", "not a FIFO"},
    {fixture, "size", "integer or string (17MiB)", "not sized"},
    {fixture, "fill", "string", "\"\\n\""},
    {fixture, "mode", "string (an octal mode)", "as the system makes it"},
};

// How an unknown-key message names each place: "unknown key 'x'<this> (...)".
std::string_view place_phrase(KeyPlace place) {
    switch (place) {
        case top:
            return "";
        case expect:
            return " in expect";
        case signal:
            return " in signal";
        case registry:
            return " in registry";
        case agent:
            return " in an agent";
        case expected_failure:
            return " in expected_failure";
        case fail:
            return " in fail";
        case fixture:
            return " in a fixture";
    }
    return "";
}

}  // namespace

std::span<const CaseKey> case_keys() { return keys; }

const CaseKey* case_key(KeyPlace place, std::string_view name) {
    for (const CaseKey& key : keys)
        if (key.place == place && key.name == name) return &key;
    return nullptr;
}

std::string unknown_key_message(KeyPlace place, std::string_view name) {
    std::string listed;
    for (const CaseKey& key : keys) {
        if (key.place != place) continue;
        listed += (listed.empty() ? "" : ", ") + std::string(key.name);
    }
    return "unknown key '" + std::string(name) + "'" + std::string(place_phrase(place)) + " (" +
           listed + ")";
}

}  // namespace golden_live
