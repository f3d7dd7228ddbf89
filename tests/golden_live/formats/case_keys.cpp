// The table of the case file's keys, and the messages made from it.
#include "case_keys.h"

#include <array>

namespace golden_live {
namespace {

// Holds the fixed list of keys a case file and a folder's settings may use, and answers from it
// what a place takes, what one key is, and what to say of a key that does not belong. Every answer
// is read from the constant key_table, so the functions share no changing state and may be called
// in any order. A name may stand at several places with another type or default: expect is a table
// at the top but a string in expected_failure, so only place and name together pick out a row. The
// rows of one place stand together, and their order is the order a message shows.
constexpr CaseKey key_table[] = {
    {KeyPlace::top, "args", "array of strings", "required"},
    {KeyPlace::top, "cwd", "string (a path in the home)", "the home"},
    {KeyPlace::top, "stdin", "string", "<case>.stdin, else nothing"},
    {KeyPlace::top, "env", "table of strings", "the suite's environment"},
    {KeyPlace::top, "env_remove", "array of strings", "nothing removed"},
    {KeyPlace::top, "files", "table of strings or inline tables", "no files"},
    {KeyPlace::top, "directories", "array of strings", "no directories"},
    {KeyPlace::top, "modes", "table of strings (octal modes)", "no modes set"},
    {KeyPlace::top, "registry", "table", "no registry"},
    {KeyPlace::top, "signal", "inline table", "no signal sent"},
    {KeyPlace::top, "time_limit", "string (a duration)", "GOLDEN_LIVE_TIMEOUT's limit"},
    {KeyPlace::top, "fail", "array of inline tables", "no call made to fail"},
    {KeyPlace::top, "platforms", "array of strings", "every platform"},
    {KeyPlace::top, "clean_env", "boolean", "false: the suite's environment"},
    {KeyPlace::top, "tree_in", "string (a folder, relative to the case's folder)",
     "<case>.in/ when it exists, else no tree"},
    {KeyPlace::top, "expect", "table",
     "exit code 0, <case>.stdout and <case>.stderr when they exist"},
    {KeyPlace::top, "expected_failure", "inline table", "every expectation must hold"},
    {KeyPlace::top, "redactions", "table of strings or { pattern = '...' }",
     "the folder's tokens and the suite's own"},
    {KeyPlace::expect, "status", "integer, \"success\", \"failure\" or \"SIGNAME\"", "0"},
    {KeyPlace::expect, "stdout", "string", "<case>.stdout, else not judged"},
    {KeyPlace::expect, "stderr", "string", "<case>.stderr, else not judged"},
    {KeyPlace::expect, "json", "string (a JSON document stdout holds)", "not judged"},
    {KeyPlace::expect, "json_absent", "array of strings (JSON Pointers)", "not judged"},
    {KeyPlace::expect, "files", "table of strings or false", "no file judged"},
    {KeyPlace::expect, "directories", "table of arrays of strings", "no folder judged"},
    {KeyPlace::expect, "tree_out", "string (a folder, relative to the case's folder)",
     "<case>.out/ when it exists, else no tree judged"},
    {KeyPlace::expect, "tree_at", "string (a folder in the home)", "the home"},
    {KeyPlace::expect, "unordered", "array of strings (expectations)", "lines in their order"},
    {KeyPlace::signal, "name", "string (TERM, INT, HUP, ...)", "required"},
    {KeyPlace::signal, "after", "string (a duration)", "0ms"},
    {KeyPlace::signal, "wait", "\"handled\" or \"delay\"", "handled"},
    {KeyPlace::registry, "last_used", "string", "none"},
    {KeyPlace::registry, "agents", "array of tables", "no agents"},
    {KeyPlace::agent, "id", "string", "required"},
    {KeyPlace::agent, "last_active", "string (3h before now, or a timestamp)", "required"},
    {KeyPlace::expected_failure, "expect", "string (an expectation)", "required"},
    {KeyPlace::expected_failure, "reason", "string", "required"},
    {KeyPlace::fail, "call", "string (a system call)", "required"},
    {KeyPlace::fail, "errno", "string (an errno name)", "required"},
    {KeyPlace::fail, "at", "integer or \"every\"", "required"},
    {KeyPlace::fail, "in", "string (a path in the home)", "every path"},
    {KeyPlace::fixture, "text", "string", "one of text, link, fifo and size is required"},
    {KeyPlace::fixture, "link", "string (the link's target)", "not a link"},
    {KeyPlace::fixture, "fifo", "true", "not a FIFO"},
    {KeyPlace::fixture, "size", "integer or string (17MiB)", "not sized"},
    {KeyPlace::fixture, "fill", "string", "\"\\n\""},
    {KeyPlace::fixture, "mode", "string (an octal mode)", "as the system makes it"},
    {KeyPlace::redaction, "pattern", "string (a regular expression)", "required"},
    {KeyPlace::folder, "redactions", "table of strings or { pattern = '...' }", "no tokens"},
    {KeyPlace::folder, "env", "table of strings", "nothing added"},
    {KeyPlace::folder, "env_remove", "array of strings", "nothing removed"},
    {KeyPlace::folder, "clean_env", "boolean", "the parent folder's, else false"},
    {KeyPlace::folder, "files", "table of strings or inline tables", "no files"},
    {KeyPlace::folder, "registry", "table", "the parent folder's, else no registry"},
    {KeyPlace::folder, "time_limit", "string (a duration)", "the parent folder's"},
    {KeyPlace::folder, "platforms", "array of strings", "the parent folder's, else every platform"},
};

// How an unknown-key message names each place: "unknown key 'x'<this> (...)".
std::string_view place_phrase(KeyPlace place) {
    // The switch has no default label, so a compiler that warns of unhandled enumerators can point
    // here when a KeyPlace is added. A new place needs its phrase here as well as its rows in the
    // table.
    switch (place) {
        case KeyPlace::top:
            return "";
        case KeyPlace::expect:
            return " in expect";
        case KeyPlace::signal:
            return " in signal";
        case KeyPlace::registry:
            return " in registry";
        case KeyPlace::agent:
            return " in an agent";
        case KeyPlace::expected_failure:
            return " in expected_failure";
        case KeyPlace::fail:
            return " in fail";
        case KeyPlace::fixture:
            return " in a fixture";
        case KeyPlace::redaction:
            return " in a redaction";
        case KeyPlace::folder:
            return " in golden_cases.toml";
    }
    // Reached only by a value that is none of the enumerators; the message then reads as it does
    // for the top of a case.
    return "";
}

}  // namespace

// The span views the table itself, which lives as long as the program, so a caller may keep it, or
// a pointer to one of its rows, without copying.
std::span<const CaseKey> case_keys() { return std::span<const CaseKey>(key_table); }

// Scans the rows in order and returns the address of the first that fits. The caller gets a
// pointer into the constant table: it owns nothing and must not free it.
const CaseKey* case_key(KeyPlace place, std::string_view name) {
    // Place and name are compared together because a name alone is ambiguous: files takes strings
    // or inline tables at the top, but strings or false in expect. As the first match wins, a
    // second row with the same place and name would never be found.
    for (const CaseKey& key : key_table)
        if (key.place == place && key.name == name) return &key;
    // Null is the ordinary answer for a key the place does not take, so a caller checks for it
    // before reading the row.
    return nullptr;
}

// Builds the list of names afresh from the rows of the given place, so a row added to the table
// shows up in the message without a change here. For an agent it gives: unknown key 'x' in an
// agent (id, last_active).
std::string unknown_key_message(KeyPlace place, std::string_view name) {
    std::string listed;
    for (const CaseKey& key : key_table) {
        if (key.place != place) continue;
        // The separator goes before a name and only once something is listed, so the list neither
        // starts nor ends with a comma.
        listed += (listed.empty() ? "" : ", ") + std::string(key.name);
    }
    return "unknown key '" + std::string(name) + "'" + std::string(place_phrase(place)) + " (" +
           listed + ")";
}

}  // namespace golden_live
