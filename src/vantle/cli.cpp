// Setup and handler of each `vantle live` subcommand, and the table tying them together.
#include "cli.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

#include "agent_id.h"
#include "agent_registry.h"
#include "context_store.h"
#include "data_home.h"
#include "heartbeat.h"
#include "pick_spec.h"
#include "relative_time.h"
#include "system.h"

namespace vantle {

namespace {

// Turns the words of a command line into one run of a `vantle live` subcommand. run_command_line
// lets unknown_command_message reject a wrong command word, builds the CLI11 parser from the
// table, and after a successful parse calls the run function of the row whose parser was used. The
// setup functions bind arguments to fields of one shared LiveOptions, which must therefore outlive
// the parse; the run functions read it and return an Outcome for the caller to print. row_named is
// declared ahead because run_pulse_wait looks up its own row in a table that itself names
// run_pulse_wait.
const Subcommand* row_named(std::string_view name);

std::string prefix(std::string_view name) { return "vantle live " + std::string(name) + ": "; }

// The id is whatever was typed, so it goes through printable(): a line feed in it shows as \x0a
// instead of breaking the message.
std::string invalid_id(std::string_view name, std::string_view id) {
    return prefix(name) + "invalid agent id '" + printable(id) + "' (" + describe_id_rule() + ")";
}

// Only 1 goes without the "s": 0 gives "0 bytes", 1 gives "1 byte".
std::string plural(std::uint64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

/// The agent a subcommand works on and the data home that holds it.
struct AgentInHome {
    AgentId id;
    std::filesystem::path home;
};

/// Checks the id first (before any path exists), then finds the data home; either refusal is
/// the outcome to print.
Result<AgentInHome, Outcome> agent_in_home(std::string_view name, const std::string& text) {
    auto id = AgentId::parse(text);
    if (!id) {
        return refused(invalid_id(name, text));
    }
    auto home = data_home_from_environment();
    if (!home) {
        return refused(prefix(name) + home.error());
    }
    return AgentInHome{std::move(*id), std::move(home.value())};
}

// ---- list

void setup_list(CLI::App&, LiveOptions&) {}

Outcome run_list(const LiveOptions&) {
    auto home = data_home_from_environment();
    if (!home) {
        return refused(prefix("list") + home.error());
    }
    auto agents = Heartbeats(home.value()).live(now_seconds());
    if (!agents) {
        return refused(prefix("list") + agents.error().message);
    }
    if (agents.value().empty()) {
        // Nothing to list still counts as done, as the exit status footer says. The words go in a
        // note because the text given to done() holds only rows.
        return done().note("No live agents.");
    }
    std::string out;
    for (const auto& a : agents.value()) {
        out += a.id + "\t" + describe_age(a.age) + "\n";
    }
    return done(out);
}

// ---- list-psyches

void setup_list_psyches(CLI::App&, LiveOptions&) {}

Outcome run_list_psyches(const LiveOptions&) {
    auto home = data_home_from_environment();
    if (!home) {
        return refused(prefix("list-psyches") + home.error());
    }
    auto entries = ContextStore(home.value()).list();
    if (!entries) {
        return refused(prefix("list-psyches") + entries.error().message);
    }
    if (entries.value().empty()) {
        return done().note("No psyche agents.");
    }
    // One reading of the clock serves the whole list, so the ages of all rows are measured from
    // the same moment.
    const auto now = now_seconds();
    std::string out;
    for (const auto& e : entries.value()) {
        out += e.id + "\t" + plural(e.size, "byte") + "\t" + describe_age(now - e.saved_at) + "\n";
    }
    return done(out);
}

// ---- pulse

void setup_pulse(CLI::App& sub, LiveOptions& o) {
    sub.add_option("id", o.id, "Agent id")->required();
}

Outcome run_pulse(const LiveOptions& o) {
    auto target = agent_in_home("pulse", o.id);
    if (!target) {
        return target.error();
    }
    const auto& [id, home] = target.value();
    if (auto r = Heartbeats(home).beat(id, now_seconds()); !r) {
        return refused(prefix("pulse") + r.error().message);
    }
    return done();
}

// ---- pulse-wait

void setup_pulse_wait(CLI::App& sub, LiveOptions& o) {
    // The period is bound as text and converted in run_pulse_wait, which words the errors for
    // malformed and out-of-range values itself.
    sub.add_option("seconds", o.seconds, "Pulse period in whole seconds (at least 60)")->required();
    // The flag records that --id was given, apart from its text, so that an empty id is refused as
    // invalid instead of passing for an absent one.
    sub.add_option("--id", o.wait_id, "Record a heartbeat for this agent when the wait ends")
        ->each([&o](const std::string&) { o.has_wait_id = true; });
}

// Settles the period, the id and the data home, in that order, before the wait begins: a bad
// argument fails at once, not after a wait of up to a year.
Outcome run_pulse_wait(const LiveOptions& o) {
    static constexpr std::string_view name = "pulse-wait";
    const std::string& text = o.seconds;
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars alone is too lenient: it accepts "-5" and stops without an error at the "s" of
    // "90s". The digit check turns both away, and empty text too.
    bool all_digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (all_digits && ec == std::errc::result_out_of_range) {
        // Too many digits for 64 bits is a number too large, not a malformed one. from_chars
        // leaves seconds at 0 then, so it is set just past the maximum: "99999999999999999999"
        // gets the one-year message below.
        seconds = max_pulse_period_seconds + 1;
    } else if (!all_digits || ec != std::errc{} || end != text.data() + text.size()) {
        Outcome out = usage_error(prefix(name) + "seconds must be a whole number, got '" +
                                  printable(text) + "'");
        return out.note(usage_line(row_named(name)));
    }
    if (seconds < min_pulse_period_seconds) {
        return usage_error("Minimum pulse period is 60 seconds");
    }
    if (seconds > max_pulse_period_seconds) {
        return usage_error(prefix(name) + "Maximum pulse period is " +
                           std::to_string(max_pulse_period_seconds) + " seconds (one year)");
    }
    std::optional<AgentId> id;
    std::optional<std::filesystem::path> home;
    if (o.has_wait_id) {
        id = AgentId::parse(o.wait_id);
        if (!id) {
            return refused(invalid_id(name, o.wait_id));
        }
        auto found = data_home_from_environment();
        if (!found) {
            return refused(prefix(name) + found.error());
        }
        home = found.value();
    }
    // A set result names what ended the wait early. That run is done but returns before the beat,
    // so only a wait that ran its full length records a heartbeat.
    if (auto stop = wait_for_stop_request(seconds)) {
        return done().note(prefix(name) + "stopped by " + *stop + "; no heartbeat recorded");
    }
    if (id) {
        // home holds a value whenever id does, since the block above fills both or returns. The
        // clock is read after the wait, so the heartbeat carries the time the wait ended.
        if (auto r = Heartbeats(*home).beat(*id, now_seconds()); !r) {
            return refused(prefix(name) + r.error().message);
        }
    }
    return done();
}

// ---- context-save

void setup_context_save(CLI::App& sub, LiveOptions& o) {
    sub.add_option("id", o.id, "Agent id")->required();
    sub.add_option("text", o.text, "Context text, or - to read it from stdin")->required();
}

Outcome run_context_save(const LiveOptions& o) {
    static constexpr std::string_view name = "context-save";
    // The id and the data home are settled before stdin is read, so a refusal consumes no input.
    auto target = agent_in_home(name, o.id);
    if (!target) {
        return target.error();
    }
    const auto& [id, home] = target.value();
    std::string text = o.text;
    // Only the exact text "-" means stdin. To save a single dash as the context, it has to come
    // through stdin itself.
    if (text == "-") {
        auto in = read_stdin();
        if (!in) {
            return refused(prefix(name) + in.error().message);
        }
        text = std::move(in.value());
    }
    if (auto r = ContextStore(home).save(id, text); !r) {
        return refused(prefix(name) + r.error().message);
    }
    return done();
}

// ---- psyche-download

void setup_psyche_download(CLI::App& sub, LiveOptions& o) {
    sub.add_option("id", o.id, "Agent id")->required();
}

Outcome run_psyche_download(const LiveOptions& o) {
    static constexpr std::string_view name = "psyche-download";
    auto id = AgentId::parse(o.id);
    if (!id) {
        return refused(invalid_id(name, o.id));
    }
    // agent_in_home is not used here because a missing data home has an answer of its own: the
    // same NO-CONTEXT line as for an agent with nothing saved, with the reason as a note.
    auto home = data_home_from_environment();
    if (!home) {
        return refused("NO-CONTEXT:" + id->str()).note(prefix(name) + home.error());
    }
    auto text = ContextStore(home.value()).read(*id);
    if (!text) {
        // Other failures keep their own message, so a context that exists but cannot be read is
        // not reported as absent.
        if (text.error().kind == FsErrc::not_found) {
            return refused("NO-CONTEXT:" + id->str());
        }
        return refused(prefix(name) + text.error().message);
    }
    return done(text.value());
}

// ---- clear-psyche

void setup_clear_psyche(CLI::App& sub, LiveOptions& o) {
    sub.add_option("id", o.id, "Agent id")->required();
}

Outcome run_clear_psyche(const LiveOptions& o) {
    static constexpr std::string_view name = "clear-psyche";
    auto target = agent_in_home(name, o.id);
    if (!target) {
        return target.error();
    }
    const auto& [id, home] = target.value();
    auto removed = ContextStore(home).clear(id);
    if (!removed) {
        return refused(prefix(name) + removed.error().message);
    }
    // A false value means there was nothing to remove. That is still done, so clearing twice
    // succeeds both times, the second time with this note.
    if (!removed.value()) {
        return done().note(prefix(name) + "no saved context for '" + id.str() +
                           "'; nothing to clear");
    }
    return done();
}

// ---- fork

void setup_fork(CLI::App& sub, LiveOptions& o) {
    sub.add_option("src", o.src, "Agent whose context is copied")->required();
    sub.add_option("new", o.dst, "New agent that receives the copy")->required();
}

// Refusals start with a fixed word and the id concerned. The source is checked first, so when both
// ids are invalid only INVALID_SRC is reported. Rejected text is escaped with printable(); an id
// that passed the allowlist needs no escaping.
Outcome run_fork(const LiveOptions& o) {
    auto src = AgentId::parse(o.src);
    if (!src) {
        return refused("INVALID_SRC:" + printable(o.src));
    }
    auto dst = AgentId::parse(o.dst);
    if (!dst) {
        return refused("INVALID_NEW:" + printable(o.dst));
    }
    auto home = data_home_from_environment();
    if (!home) {
        // Without a data home there is no context to copy; say so, and say why.
        return refused("NO_CONTEXT:" + src->str()).note(prefix("fork") + home.error());
    }
    if (auto r = ContextStore(home.value()).fork(*src, *dst); !r) {
        // not_found speaks of the source and exists of the new agent, so each answer names a
        // different id.
        switch (r.error().kind) {
            case FsErrc::not_found:
                // Spelled with an underscore here but with a hyphen in psyche-download; a caller
                // that matches on these words needs both spellings.
                return refused("NO_CONTEXT:" + src->str());
            case FsErrc::exists:
                return refused("EXISTS:" + dst->str());
            default:
                return refused(prefix("fork") + r.error().message);
        }
    }
    return done();
}

// ---- pick-spec

void setup_pick_spec(CLI::App& sub, LiveOptions& o) {
    sub.add_option("--resolve", o.resolve, "Resolve this agent id against the registry")
        ->each([&o](const std::string&) { o.has_resolve = true; });
}

Outcome run_pick_spec(const LiveOptions& o) {
    // An invalid id is answered before the registry is read, so the state of that file cannot
    // change the answer. The answer is a normal line with a done outcome, not a refusal.
    if (o.has_resolve && !is_valid_agent_id(o.resolve)) {
        return done(to_line(resolve_spec(o.resolve, std::nullopt)));
    }
    auto registry = load_registry(".");
    // A missing file does not end here: load_registry then succeeds with nullopt, which is passed
    // on below. A link, an unreadable file or invalid content is refused.
    if (!registry) {
        return refused(prefix("pick-spec") + registry.error());
    }
    if (o.has_resolve) {
        return done(to_line(resolve_spec(o.resolve, registry.value())));
    }
    return done(pick_spec_line(registry.value(), now_seconds()));
}

// The parser, the check of command words and the usage lines all work from these rows, so a new
// subcommand needs a row here and the array size raised with it. The table lives for the whole
// run, which keeps pointers to its rows valid.
constexpr std::array<Subcommand, 9> table{{
    {"list", "List live agents (heartbeat younger than 120 seconds): id and age", "", setup_list,
     run_list},
    {"list-psyches", "List saved contexts sorted by id: id, size and age", "", setup_list_psyches,
     run_list_psyches},
    {"pulse", "Record a heartbeat for an agent, making it live", "<id>", setup_pulse, run_pulse},
    {"pulse-wait",
     "Wait one pulse period (at least 60 seconds), then record a heartbeat if --id is given. "
     "SIGINT or SIGTERM ends the wait early with exit 0 and no heartbeat",
     "<seconds> [--id <id>]", setup_pulse_wait, run_pulse_wait},
    {"context-save", "Save an agent's context; '-' as text reads it from stdin", "<id> <text>",
     setup_context_save, run_context_save},
    {"psyche-download", "Print an agent's saved context to stdout exactly as saved", "<id>",
     setup_psyche_download, run_psyche_download},
    {"clear-psyche", "Delete an agent's saved context (succeeds when there is none)", "<id>",
     setup_clear_psyche, run_clear_psyche},
    {"fork", "Copy one agent's context to a new agent; never overwrites", "<src> <new>", setup_fork,
     run_fork},
    {"pick-spec",
     "Print one JSON line saying which agent to continue as, from "
     ".claude/LIVE_AGENT_IDS.json in the working directory",
     "[--resolve <id>]", setup_pick_spec, run_pick_spec},
}};

// Matches the whole name, case included. Null means no such row, and usage_line accepts that null.
const Subcommand* row_named(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const Subcommand> live_subcommands() { return table; }

// Null gives the general line, so the result of a failed lookup can be passed straight in. A row
// without arguments, such as "list", adds no pattern and no extra space.
std::string usage_line(const Subcommand* row) {
    if (row == nullptr) {
        return "Usage: vantle live <subcommand> [args...]  (see 'vantle live --help')";
    }
    std::string line = "Usage: vantle live " + std::string(row->name);
    if (!row->args.empty()) {
        line += " " + std::string(row->args);
    }
    return line + "  (see 'vantle live " + std::string(row->name) + " --help')";
}

// Speaks up only when a command word is present and unknown. A missing word returns nullopt and is
// left to the CLI11 parser, as is everything after a known subcommand.
std::optional<std::string> unknown_command_message(const std::vector<std::string>& args) {
    std::size_t i = 0;
    auto next_word = [&]() -> const std::string* {
        // Words such as "--help" are skipped, while a lone "-" counts as a word. The value of an
        // option would be taken for the command, so this relies on neither `vantle` nor `live`
        // having an option with a value. The index is shared, so the second call continues after
        // the first word found.
        while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
            ++i;
        }
        return i < args.size() ? &args[i++] : nullptr;
    };
    const std::string* command = next_word();
    if (command == nullptr) {
        return std::nullopt;
    }
    if (*command != "live") {
        return "vantle: unrecognized command '" + printable(*command) + "'\n" +
               usage_line(nullptr) + "\n";
    }
    const std::string* sub = next_word();
    if (sub == nullptr) {
        return std::nullopt;
    }
    if (row_named(*sub) != nullptr) {
        return std::nullopt;
    }
    return "vantle live: unrecognized subcommand '" + printable(*sub) + "'\n" +
           usage_line(nullptr) + "\n";
}

std::string exit_status_footer() {
    return "Exit status: 0 done (including nothing to list), 1 refused or not found, "
           "2 usage error.";
}

// arguments starts with the program name and must hold at least that. It is taken by value because
// argv needs writable pointers into its strings, which must stay unchanged until the parse is
// over.
CommandLine run_command_line(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    if (auto message = unknown_command_message(words)) {
        return {std::nullopt, std::move(*message), static_cast<int>(ExitStatus::usage)};
    }

    CLI::App app{"Keeps track of live agents and their saved contexts.", "vantle"};
    app.footer(exit_status_footer());
    // Exactly one subcommand is required here and again under `live`, so a successful parse
    // selects a single row.
    app.require_subcommand(1);
    CLI::App* live = app.add_subcommand("live", "Live agents: heartbeats, contexts, picking");
    live->footer(exit_status_footer());
    live->require_subcommand(1);

    // One set of options serves all rows, and several bind the same field, such as id. This works
    // because only one subcommand is parsed per run.
    LiveOptions options;
    std::vector<std::pair<const Subcommand*, CLI::App*>> rows;
    for (const auto& row : live_subcommands()) {
        CLI::App* sub = live->add_subcommand(std::string(row.name), std::string(row.summary));
        sub->footer(exit_status_footer());
        row.setup(*sub, options);
        rows.emplace_back(&row, sub);
    }

    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        // exit() prints the help itself and gives the status, so the message stays empty. Both
        // help handlers must stand before ParseError, their base class, or a request for help
        // would end as a usage error.
        return {std::nullopt, "", app.exit(e)};
    } catch (const CLI::CallForAllHelp& e) {
        return {std::nullopt, "", app.exit(e)};
    } catch (const CLI::ParseError& e) {
        const Subcommand* failed = nullptr;
        for (const auto& [row, sub] : rows) {
            // A subcommand that was reached before the error gets its own usage line: `vantle live
            // pulse` without an id shows the one for pulse. Otherwise failed stays null and the
            // general line is shown.
            if (sub->parsed()) {
                failed = row;
            }
        }
        return {std::nullopt, "vantle: " + std::string(e.what()) + "\n" + usage_line(failed) + "\n",
                static_cast<int>(ExitStatus::usage)};
    }

    for (const auto& [row, sub] : rows) {
        if (sub->parsed()) {
            // Runs outside the try block, so an exception from a subcommand is not mistaken for a
            // parse error.
            return {row->run(options), "", 0};
        }
    }
    return {std::nullopt, usage_line(nullptr) + "\n", static_cast<int>(ExitStatus::usage)};
}

}  // namespace vantle
