// Agent picker checks: the JSON choice `pick-spec` prints for zero, one and three agents, and
// the error it gives for an invalid id to resolve.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <source_location>
#include <string>
#include <variant>

#include "agent_registry_fixture.h"
#include "check_failure.h"
#include "checks.h"
#include "fixture_files.h"
#include "json_reading.h"
#include "sandbox_home.h"
#include "text.h"
#include "tool_run.h"

namespace golden_live::checks {
namespace {

using namespace std::string_view_literals;

// `<tool> live pick-spec ...` run from `<home>/repo`.
Command pick_spec_command(const SandboxHome& home, std::initializer_list<const char*> extra = {}) {
    Command command = live_command(home.path());
    // This only names the directory. The zero-agent and resolve checks create it beforehand, and
    // the other two pass the same path to seed_agent_registry before the run.
    command.working_directory = home.path() / "repo";
    command.arguments.emplace_back("pick-spec");
    // The extra arguments come after the subcommand, so "--resolve" and its id are read as
    // belonging to pick-spec. The default empty list adds nothing.
    command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
    return command;
}

// The document on stdout, white space around it removed; stops the check with the message
// that `on_error` builds from the parse error and the decoded stdout, at the calling check's
// line `where`.
template <typename OnError>
Json parse_document(const ToolRun& run, OnError on_error, const FailureDetails& details = {},
                    std::source_location where = std::source_location::current()) {
    // The untrimmed text is kept because `on_error` receives it, while the parser sees the trimmed
    // form.
    const std::string_view text = run.stdout_text();
    auto parsed = parse_json(trim_white_space(text));
    // stop_check does not return, which is why the line below can take the Json alternative
    // without another test; with an error still in the variant, std::get would throw.
    if (const auto* error = std::get_if<JsonParseError>(&parsed))
        stop_check(on_error(*error, text), details, where);
    // `parsed` is left non-const so that the document can be moved out instead of copied.
    return std::get<Json>(std::move(parsed));
}

// For failures whose own message already carries what stdout held, so that the run's trace does
// not show it a second time.
FailureDetails showing_stdout() {
    FailureDetails details;
    details.shows_stdout = true;
    return details;
}

// The same for stderr, used where the message already quotes that stream.
FailureDetails showing_stderr() {
    FailureDetails details;
    details.shows_stderr = true;
    return details;
}

// Parses stdout with a failure message of the form "label: diagnostic". `where` is a default
// argument here and is passed on explicitly; otherwise parse_document would take its own default
// at this function's line and the failure would not name the check.
Json parse_labelled(const ToolRun& run, const std::string& label,
                    std::source_location where = std::source_location::current()) {
    return parse_document(
        run,
        [&](const JsonParseError& error, std::string_view) {
            return label + ": " + error.diagnostic();
        },
        {}, where);
}

}  // namespace

GOLDEN_LIVE_CHECK(pick_spec_zero_agents_emits_prompt_new) {
    const SandboxHome home = setup_home();
    // The project directory exists but holds no agent registry, which is the zero-agent situation.
    make_directories_or_stop(home.path() / "repo");
    ToolRun run(pick_spec_command(home), "pick-spec failed");

    // The exit code comes before the parsing, so a failed run is reported with its stderr and not
    // as invalid JSON.
    GOLDEN_LIVE_ASSERT_EQ_SHOWING(showing_stderr(), run.exit_code(), 0)
        << "pick-spec should exit 0; stderr=" << message_text(run.stderr_text());
    const Json document = parse_document(
        run,
        [](const JsonParseError& error, std::string_view text) {
            return "invalid JSON: " + error.plain() + " \u2014 stdout: " + message_text(text);
        },
        showing_stdout());
    run.note_document(document);
    const JsonRef root(document);
    GOLDEN_LIVE_ASSERT_EQ(root["kind"], "prompt-new"sv);
    const JsonRef options = root["options"];
    // The type is tested before size() and at() are used on the value.
    if (!options.is_array()) stop_check("options array");
    // The count also guards the next line: at(0) is reached only when there are three options.
    GOLDEN_LIVE_ASSERT_EQ(options.size(), 3U) << "prompt-new surfaces top-3 starters";
    GOLDEN_LIVE_ASSERT_EQ(options.at(0)["label"], "repo-bug-handler"sv);
}

GOLDEN_LIVE_CHECK(pick_spec_one_offline_agent_emits_auto) {
    const SandboxHome home = setup_home();
    // The registry goes under the same `repo` directory that pick_spec_command makes the working
    // directory, and it must be there before the run.
    seed_agent_registry(home.path() / "repo", one_agent_registry);
    ToolRun run(pick_spec_command(home), "pick-spec failed");

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), 0);
    const Json document = parse_labelled(run, "valid JSON on auto");
    run.note_document(document);
    const JsonRef root(document);
    // With a single offline agent the expected answer names that agent by id at the top level, so
    // no options array is read here.
    GOLDEN_LIVE_ASSERT_EQ(root["kind"], "auto"sv);
    GOLDEN_LIVE_ASSERT_EQ(root["id"], "doyle"sv);
}

GOLDEN_LIVE_CHECK(pick_spec_three_offline_agents_emits_pick_sorted_by_recency) {
    const SandboxHome home = setup_home();
    // The clock is read once, cut down to whole microseconds, and passed to the registry builder,
    // so the fixture depends on the present moment and not on a fixed date.
    const auto now =
        std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    seed_agent_registry(home.path() / "repo", three_agent_registry(now));
    ToolRun run(pick_spec_command(home), "pick-spec failed");

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), 0);
    const Json document = parse_labelled(run, "valid JSON on pick");
    run.note_document(document);
    const JsonRef root(document);
    GOLDEN_LIVE_ASSERT_EQ(root["kind"], "pick"sv);
    const JsonRef options = root["options"];
    if (!options.is_array()) stop_check("options array");
    GOLDEN_LIVE_ASSERT_EQ(options.size(), 3U);
    // The order is part of the expectation. If todlando came first, this line would fail although
    // all three labels were present.
    GOLDEN_LIVE_ASSERT_EQ(options.at(0)["label"], "doyle"sv);
    GOLDEN_LIVE_ASSERT_EQ(options.at(1)["label"], "todlando"sv);
    GOLDEN_LIVE_ASSERT_EQ(options.at(2)["label"], "deployah"sv);
    const auto description = options.at(0)["description"].string();
    // string() gives an optional, and the lines below dereference it, so a value must be demanded
    // first.
    GOLDEN_LIVE_ASSERT_TRUE(description.has_value());
    // Only the ending is fixed, because the amount before it depends on the time of the run. "5
    // minutes ago" would pass, while "just now" would not.
    if (!description->ends_with(" ago")) {
        stop_check("description should end with ' ago': " + message_text(*description));
    }
}

GOLDEN_LIVE_CHECK(pick_spec_resolve_invalid_id_returns_error) {
    const SandboxHome home = setup_home();
    make_directories_or_stop(home.path() / "repo");
    // The id contains a parent-directory step and slashes, so it has the form of a path and not of
    // a plain agent name.
    ToolRun run(pick_spec_command(home, {"--resolve", "../etc/passwd"}),
                "pick-spec --resolve failed");

    // A refused id is expected inside the document and not as a failed run: the exit code is still
    // 0, and the `error` field carries the refusal.
    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), 0);
    const Json document = parse_labelled(run, "valid JSON on resolve");
    run.note_document(document);
    const JsonRef root(document);
    GOLDEN_LIVE_ASSERT_EQ(root["kind"], "resolve"sv);
    // Any string is accepted as the error; its wording is not part of the expectation.
    if (!root["error"].string().has_value()) {
        stop_check("invalid id should set error field; got " + debug_rendering(document),
                   showing_stdout());
    }
}

}  // namespace golden_live::checks
