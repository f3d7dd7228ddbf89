// The fault table: golden_live judges fault_tool once per fault, and each check's verdict and
// failure text must be the one the table names; acceptable variations must pass all fourteen.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "baseline_skip.h"
#include "build_paths.h"
#include "platform_texts.h"
#include "suite_report.h"

namespace faults {
namespace {

// One line of the table: a fault and the verdicts it must bring. FaultTable starts the suite once
// per row, with the fault in the environment, and hands the failing list to expect_verdicts, so a
// row says both what turns red and, by leaving a check out, what stays green.
struct FaultRow {
    // Goes into GOLDEN_LIVE_FAULT as it stands, so the spelling must be one the fault tool knows.
    // As a view it owns nothing; the rows give string literals, which last as long as the program.
    std::string_view fault;
    /// The checks that must fail; every other check must pass.
    std::vector<FailingCheck> failing;
};

// Rows that run together as one parameterised test. The group's name becomes the last part of the
// test's name, so it must be unique among the groups and hold only letters, digits and
// underscores. A row may be moved to another group without changing what it proves.
struct FaultGroup {
    std::string_view name;
    std::vector<FaultRow> rows;
};

// Short names for the checks.
constexpr std::string_view fork_invalid = "fork_invalid_src_id_rejected";
// These constants must match the suite's test names letter for letter: the FailureMessages tests
// put "golden_live." before one and use the result both as the run's filter and as the key into
// its report. A check renamed in the suite needs its constant changed here too.
constexpr std::string_view fork_no_context = "fork_no_context_exits_1";
constexpr std::string_view clear_none = "golden_clear_psyche_none";
constexpr std::string_view context_save = "golden_context_save";
constexpr std::string_view list_empty = "golden_list_empty";
constexpr std::string_view psyches_empty = "golden_list_psyches_empty";
constexpr std::string_view download_exists = "golden_psyche_download_exists";
constexpr std::string_view download_none = "golden_psyche_download_none";
constexpr std::string_view pulse_short = "golden_pulse_wait_too_short";
constexpr std::string_view unknown_cmd = "golden_unknown_cmd";
constexpr std::string_view pick_one = "pick_spec_one_offline_agent_emits_auto";
constexpr std::string_view pick_resolve = "pick_spec_resolve_invalid_id_returns_error";
constexpr std::string_view pick_three =
    "pick_spec_three_offline_agents_emits_pick_sorted_by_recency";
constexpr std::string_view pick_zero = "pick_spec_zero_agents_emits_prompt_new";

// All four picker checks stop at the parse step, each with its own message.
std::vector<FailingCheck> picker_parse_failures(std::string_view carried) {
    // The order matters to callers: pick_zero is entry 0, and two rows below change entries by
    // index. Its message gives the reader's error bare and then the stdout it read, while the
    // other three wrap the error in "Error(". The text in carried is used in all four entries and
    // should be a literal or otherwise outlive the table.
    return {
        {pick_zero, {"invalid JSON: ", carried, " \u2014 stdout: "}},
        {pick_one, {"valid JSON on auto: Error(", carried}},
        {pick_three, {"valid JSON on pick: Error(", carried}},
        {pick_resolve, {"valid JSON on resolve: Error(", carried}},
    };
}

// The position is always byte 0 because the golden stdout of list_empty is empty, so the first
// byte the tool prints is already a difference. Rows use this text both ways: wanted when the
// output is wrong, and ruled out when the check must have stopped at the exit code or must have
// passed this comparison.
constexpr std::string_view byte_equality = "stdout differs from the golden file at byte 0";
// The text ends just before the judged description, so a row can add the exact value, such as "3
// hours Ago". The rows where no description could be read rule this text out, which shows that the
// check stopped one step earlier.
constexpr std::string_view description_message = "description should end with ' ago': ";
// Cut off after the opening brace because the printed object differs from row to row. A row adds
// the field it cares about, for example "\"error\": Null}", and the closing brace there pins that
// field as the last one printed.
constexpr std::string_view error_message = "invalid id should set error field; got Object {";
// Says that no file was found at the expected path. The rows in which the file exists but cannot
// be read rule it out, so a missing file and a failed read cannot be mistaken for each other.
constexpr std::string_view context_message =
    "context-save should create qel/psyches/tracked/testid.md";

// A system's description as the whole message of a failure, its trace lines after it: kept for
// the life of the table.
std::string_view message_alone(std::string_view description) {
    // A deque keeps its elements where they are when it grows at the end, so the views already
    // given out stay valid; a vector would move its strings and leave the earlier views dangling.
    // As a local static it is built on the first call, during the building of fault_groups, and is
    // therefore destroyed after that table.
    static std::deque<std::string> texts;
    // The line breaks on both sides do the work: the description must fill a whole line and the
    // trace must follow at once. A message such as "cannot read x: stream did not contain valid
    // UTF-8" would not match, nor would one with a further line before the trace.
    return texts.emplace_back("\n" + std::string(description) + "\nGoogle Test trace:\n");
}

// A row reads: fault, then for each failing check its name, the texts its failure must carry and,
// optionally, texts it must not carry. The last list pins where a check stopped. Under
// exit_plus_one, list_empty must report the exit code and not the bytes; under list_crlf it must
// report "(tool: 2 bytes, golden: 0 bytes)" and not the exit code. "Which is: 2" in the first
// group is a normal exit code of 1 plus one, and "Which is: 3" is 2 plus one.
const std::vector<FaultGroup> fault_groups{
    {"exit_codes_and_signals",
     {
         {"exit_plus_one",
          {
              {fork_invalid, {"run.exit_code()", "Which is: 2"}, {"stderr should contain"}},
              {fork_no_context, {"run.exit_code()", "Which is: 2"}, {"stderr should contain"}},
              {clear_none, {"exit code mismatch for clear_psyche_none"}},
              {context_save, {"exit code mismatch for context_save"}, {context_message}},
              {list_empty, {"exit code mismatch for list_empty"}, {byte_equality}},
              {psyches_empty, {"exit code mismatch for list_psyches_empty"}},
              {download_exists, {"exit code mismatch for psyche_download_exists"}},
              {download_none, {"exit code mismatch for psyche_download_none", "Which is: 2"}},
              {pulse_short, {"exit code mismatch for pulse_wait_too_short", "Which is: 3"}},
              {unknown_cmd, {"unknown subcommand should exit 2"}, {"usage info"}},
              {pick_one, {"run.exit_code()"}, {"valid JSON"}},
              {pick_resolve, {"run.exit_code()"}, {"valid JSON"}},
              {pick_three, {"run.exit_code()"}, {"valid JSON"}},
              {pick_zero, {"pick-spec should exit 0; stderr="}, {"invalid JSON"}},
          }},
         // A signal is judged as exit code -1, and the trace names it.
         {"killed",
          {
              {psyches_empty,
               {"exit code mismatch for list_psyches_empty", platform_texts::killed_exit_code,
                platform_texts::killed_ending}},
              {fork_no_context,
               {platform_texts::killed_exit_code, platform_texts::killed_ending},
               {"NO_CONTEXT"}},
              {fork_invalid,
               {platform_texts::killed_exit_code, platform_texts::killed_ending},
               {"INVALID_SRC"}},
          }},
         {"segfault",
          {
              {pick_zero,
               {"pick-spec should exit 0; stderr=", platform_texts::crashed_exit_code,
                platform_texts::crash_name}},
              {pick_one,
               {platform_texts::crashed_exit_code, platform_texts::crashed_ending},
               {"valid JSON"}},
              {pick_three,
               {platform_texts::crashed_exit_code, platform_texts::crashed_ending},
               {"valid JSON"}},
              {pick_resolve,
               {platform_texts::crashed_exit_code, platform_texts::crashed_ending},
               {"valid JSON"}},
          }},
     }},
    {"streams_and_markers",
     {
         {"swap_streams",
          {
              {fork_invalid, {"fork_invalid_src stderr should contain 'INVALID_SRC:', got: "}},
              {fork_no_context,
               {"fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: "}},
              {list_empty, {byte_equality, "tool's stdout: \"No live agents.\\n\""}},
              {psyches_empty,
               {"list_psyches_empty stderr should contain 'No psyche agents.', got: "}},
              {download_exists,
               {"psyche_download_exists stdout should contain 'test context', got: "}},
              {download_none,
               {"psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: "}},
              {pulse_short,
               {"pulse_wait_too_short stderr should contain minimum period message, got: "}},
              {unknown_cmd, {"unknown_cmd stderr should mention 'foobar', got: "}},
              {pick_zero, {"invalid JSON: ", "unexpected end of input", " \u2014 stdout: "}},
              {pick_one, {"valid JSON on auto: Error(", "unexpected end of input"}},
              {pick_three, {"valid JSON on pick: Error(", "unexpected end of input"}},
              {pick_resolve, {"valid JSON on resolve: Error(", "unexpected end of input"}},
          }},
         {"fork_marker_hyphen",
          {{fork_no_context,
            {"fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: "
             "NO-CONTEXT:ghost-src"}}}},
         {"download_marker_underscore",
          {{download_none,
            {"psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: "
             "NO_CONTEXT:testid"}}}},
         {"list_lower_case",
          {{list_empty,
            {"list_empty stderr should contain 'No live agents.', got: no live agents."},
            {byte_equality}}}},
         {"list_final_lf",
          {{list_empty,
            {byte_equality, "(tool: 1 bytes, golden: 0 bytes)", "1 bytes { 0x0A }"},
            {"exit code mismatch"}}}},
         {"list_crlf",
          {{list_empty,
            {byte_equality, "(tool: 2 bytes, golden: 0 bytes)", "tool's stdout: \"\\r\\n\"",
             "@@ -0,0 +1,1 @@\n+\\r\n\\ Escaped line"},
            {"exit code mismatch"}}}},
         // Each wanted text almost there: its first letter in the other case, then without its
         // last character. Only the whole text may satisfy a check, never a part of it.
         {"near_miss_texts",
          {
              {list_empty,
               {"list_empty stderr should contain 'No live agents.', got: no live agents. No live "
                "agents "},
               {byte_equality}},
              {psyches_empty,
               {"list_psyches_empty stderr should contain 'No psyche agents.', got: no psyche "
                "agents. No psyche agents "}},
              {pulse_short,
               {"pulse_wait_too_short stderr should contain minimum period message, got: ",
                "minimum pulse period is 60 seconds Minimum pulse period is 60 second "}},
              {download_none,
               {"psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: "
                "nO-CONTEXT:testid NO-CONTEXT:testi "}},
              {download_exists,
               {"psyche_download_exists stdout should contain 'test context', got: Test context "
                "test contex "}},
              {fork_no_context,
               {"fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: "
                "nO_CONTEXT:ghost-src NO_CONTEXT:ghost-sr "}},
              {fork_invalid,
               {"fork_invalid_src stderr should contain 'INVALID_SRC:', got: iNVALID_SRC: "
                "INVALID_SRC ../etc/passwd"}},
              {unknown_cmd,
               {"unknown_cmd stderr should mention 'foobar', got: ", "'Foobar fooba '"},
               {"usage info"}},
              {context_save,
               {"context file should contain 'inline-summary', got: ",
                "Inline-summary inline-summar "}},
          }},
         // The same for the usage words, with the name intact: either word must be whole.
         {"near_miss_usage",
          {{unknown_cmd,
            {"unknown_cmd stderr should contain usage info, got: ",
             "Unrecognized subcommand unrecognized subcomman  'foobar'", "usage Usag "}}}},
     }},
    {"json_document",
     {
         {"log_before_json", picker_parse_failures("invalid literal; last read: 'r'")},
         {"log_after_json", picker_parse_failures("expected end of input")},
         {"bom_before_json", picker_parse_failures("byte-order mark")},
         {"two_documents", picker_parse_failures("unexpected '{'; expected end of input")},
     }},
    {"hostile_output",
     {
         // A character cut by the reader's wording is repaired, never thrown over.
         {"check_mark_before_json", picker_parse_failures("invalid literal; last read: '\uFFFD'")},
         {"stray_byte_before_json",
          picker_parse_failures(
              "invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: '\uFFFD'")},
         {"accent_after_json", picker_parse_failures(" \uFFFD'; expected end of input")},
         {"number_overflow", picker_parse_failures("number overflow parsing '1e999'")},
         {"nul_in_streams",
          [] {
              // The lambda is called on the spot, so that a row can start from the four shared
              // parse failures and add to them inside the table's initializer.
              auto failing = picker_parse_failures("NUL byte (U+0000), which JSON never holds raw");
              // Entry 0 is pick_zero, the one picker message that repeats stdout after the dash. A
              // raw NUL has to show there as the visible sign U+2400, directly before the
              // document's opening brace, instead of cutting the message short or vanishing from
              // it.
              failing[0].carries.push_back(" \u2014 stdout: \u2400{");
              failing.push_back(
                  {psyches_empty,
                   {"list_psyches_empty stderr should contain 'No psyche agents.', got: No "
                    "psyche\u2400agents\u2400."}});
              return failing;
          }()},
         {"deep_documents",
          {
              {pick_three,
               {"root[\"kind\"]", "Which is: Array [Array [Array [", "bytes left out ...]",
                "]]]]\n  \"pick\""}},
              {pick_resolve,
               {error_message, "\"error\": Array [Array [", "bytes left out ...]", "]]]]"}},
          }},
     }},
    {"json_fields",
     {
         {"options_file_order",
          {{pick_three,
            {"options.at(0)[\"label\"]", "String(\"deployah\")"},
            {"todlando", "description"}}}},
         {"options_two",
          {
              {pick_zero, {"options.size()", "Which is: 2", "prompt-new surfaces top-3 starters"}},
              {pick_three, {"options.size()", "Which is: 2"}, {"top-3"}},
          }},
         {"options_four",
          {
              {pick_zero, {"options.size()", "Which is: 4", "prompt-new surfaces top-3 starters"}},
              {pick_three, {"options.size()", "Which is: 4"}, {"top-3"}},
          }},
         {"label_number",
          {
              {pick_zero, {"options.at(0)[\"label\"]", "Number(1)"}},
              {pick_three, {"options.at(0)[\"label\"]", "Number(1)"}},
          }},
         // Each field of each answer, with everything read before it right.
         {"kind_missing",
          {
              {pick_zero, {"root[\"kind\"]", "Which is: Null", "\"prompt-new\""}, {"options"}},
              {pick_one, {"root[\"kind\"]", "Which is: Null", "\"auto\""}, {"root[\"id\"]"}},
              {pick_three, {"root[\"kind\"]", "Which is: Null", "\"pick\""}, {"options"}},
              {pick_resolve, {"root[\"kind\"]", "Which is: Null", "\"resolve\""}, {"error"}},
          }},
         {"options_object",
          {
              // Fixed messages stand alone: no boolean assertion's report around them.
              {pick_zero, {"options array"}, {"options.size()", "Value of:"}},
              {pick_three, {"options array"}, {"options.size()", "Value of:"}},
          }},
         {"auto_id_capital", {{pick_one, {"root[\"id\"]", "String(\"Doyle\")"}}}},
         {"labels_second_third_swapped",
          {{pick_three, {"options.at(1)[\"label\"]", "String(\"deployah\")"}, {"at(2)"}}}},
         {"third_repeats_second",
          {{pick_three, {"options.at(2)[\"label\"]", "String(\"todlando\")"}}}},
         {"kind_capital", {{pick_three, {"root[\"kind\"]", "String(\"Pick\")"}, {"options"}}}},
         {"kind_trailing_space", {{pick_three, {"root[\"kind\"]", "String(\"pick \")"}}}},
         {"description_period",
          {{pick_three, {description_message, "3 hours ago."}, {"Value of:"}}}},
         {"description_capital", {{pick_three, {description_message, "3 hours Ago"}}}},
         // A missing description stops at the presence step, before the ending is judged.
         {"description_missing",
          {{pick_three, {"description.has_value()"}, {description_message}}}},
         {"description_number", {{pick_three, {"description.has_value()"}, {description_message}}}},
         {"description_without_space", {{pick_three, {description_message, "hoursago"}}}},
         {"error_null", {{pick_resolve, {error_message, "\"error\": Null}"}, {"Value of:"}}}},
         {"error_missing",
          {{pick_resolve, {error_message, "\"id\": String(\"../etc/passwd\")}"}, {"\"error\":"}}}},
         {"error_false", {{pick_resolve, {error_message, "\"error\": Bool(false)}"}}}},
         {"error_number", {{pick_resolve, {error_message, "\"error\": Number(22)}"}}}},
     }},
    {"saved_context",
     {
         {"context_under_qel", {{context_save, {context_message}, {"Value of:"}}}},
         {"context_without_md", {{context_save, {context_message}}}},
         {"context_other_id", {{context_save, {context_message}}}},
         // A failed read is the system's description alone; the path shows in a trace line.
         {"context_not_utf8",
          {{context_save,
            {message_alone("stream did not contain valid UTF-8"), ": cannot read ",
             platform_texts::saved_context},
            {context_message}}}},
         {"context_directory",
          {{context_save,
            {message_alone(platform_texts::directory_read_error()), ": cannot read ",
             platform_texts::saved_context},
            {context_message}}}},
     }},
    {"unknown_subcommand",
     {
         {"unknown_neither",
          {{unknown_cmd,
            {"unknown_cmd stderr should contain usage info, got: vantle live: 'foobar'"}}}},
         {"unknown_without_name",
          {{unknown_cmd, {"unknown_cmd stderr should mention 'foobar', got: "}, {"usage info"}}}},
         {"unknown_exit_1",
          {{unknown_cmd, {"Which is: 1", "unknown subcommand should exit 2"}, {"foobar', got"}}}},
     }},
    // Regressions a developer of the tool could well make: each turns red only the checks that
    // judge what it broke.
    {"regressions",
     {
         {"reworded_message",
          {{psyches_empty,
            {"list_psyches_empty stderr should contain 'No psyche agents.', got: No saved "
             "contexts.",
             "wanted in stderr: \"No psyche agents.\""}}}},
         {"message_on_stdout",
          {{download_none,
            {"psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: \n",
             "stdout: \"NO-CONTEXT:testid\\n\""}}}},
         {"result_on_stderr",
          {{download_exists,
            {"psyche_download_exists stdout should contain 'test context', got: \n",
             "stderr: \"test context\""}}}},
         {"download_exit_2",
          {{download_none,
            {"exit code mismatch for psyche_download_none", "Which is: 2",
             "stderr: \"NO-CONTEXT:testid\\n\""}}}},
         {"label_renamed",
          {
              {pick_zero, {"options.at(0)[\"label\"]", "Which is: Null", "\"name\": \"repo-bug"}},
              {pick_three, {"options.at(0)[\"label\"]", "Which is: Null", "\"name\": \"doyle\""}},
          }},
         {"json_split_by_log",
          [] {
              // Only the start of the reader's wording is given, so the row does not depend on
              // which character the reader names as the last one read.
              auto failing = picker_parse_failures("invalid literal");
              // Starts at 1 to pass over pick_zero, which is held to the shared texts alone. The
              // other three must also quote the log line by itself: two spaces of indent, the
              // tool's line end written as a backslash and an n, and then a real line break.
              for (std::size_t i = 1; i < failing.size(); ++i)
                  failing[i].carries.push_back("  \"log: agents read\\n\"\n");
              return failing;
          }()},
         {"aborts",
          {
              {pick_zero,
               {"pick-spec should exit 0; stderr=vantle: agents.cpp:88",
                platform_texts::aborted_ending}},
              {pick_one,
               {platform_texts::aborted_exit_code, platform_texts::aborted_ending,
                "assertion failed"}},
              {pick_three,
               {platform_texts::aborted_exit_code, platform_texts::aborted_ending,
                "assertion failed"}},
              {pick_resolve,
               {platform_texts::aborted_exit_code, platform_texts::aborted_ending,
                "assertion failed"}},
          }},
         {"sorted_oldest_first",
          {{pick_three, {"options.at(0)[\"label\"]", "String(\"deployah\")"}}}},
     }},
    // Output the checks must accept: each row passes all fourteen.
    {"acceptable_variations",
     {
         {"none", {}},
         {"invalid_utf8_around_text", {}},
         {"unicode_space_around_json", {}},
         {"error_empty", {}},
         {"context_in_document", {}},
         {"download_heading", {}},
         {"unknown_usage_only", {}},
         {"unknown_unrecognized_only", {}},
         // 8 MiB on each stream before the real output, for checks that do not read stdout.
         {"flood_unread_streams", {}},
         // No check judges the final line end of a text it searches.
         {"final_line_end_dropped", {}},
     }},
};

// GoogleTest finds this overload through the argument's namespace when it prints a parameter.
// Without it the group would appear as a dump of the struct's raw bytes. It has to stay in the
// same namespace as FaultGroup to be found.
void PrintTo(const FaultGroup& group, std::ostream* out) { *out << group.name; }

// Holds no state of its own; it only ties the test body to its parameter. One test per group lets
// a single group be filtered or run apart from the rest.
class FaultTable : public testing::TestWithParam<FaultGroup> {};

// Control goes from rows to environments to suite runs to verdicts, with the same index at every
// stage. The fault tool takes the real tool's place through VANTLE_BINARY, so the suite under test
// is the same program for every row.
TEST_P(FaultTable, SuiteVerdictsMatchTheTable) {
    // A red check can be put down to a fault only if that check is green with the plain tool, so
    // this comes before any faulty run is started.
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const std::vector<FaultRow>& rows = GetParam().rows;
    // Gets exactly one entry per row, in row order. The last loop pairs runs[k] with rows[k] by
    // index alone, so leaving out or reordering an entry here would judge a run by another fault's
    // expectations.
    std::vector<Environment> environments;
    for (const FaultRow& row : rows)
        environments.push_back(
            {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", std::string(row.fault)}});
    // Each row is a suite run of its own; they run side by side and are judged in order.
    const std::vector<SuiteRun> runs = run_suites(GOLDEN_LIVE_SUITE, environments);
    // The label is needed because one test covers a whole group: without "fault kind_missing",
    // say, a wrong verdict could not be traced to its row.
    for (std::size_t k = 0; k < rows.size(); ++k)
        expect_verdicts(runs[k], rows[k].failing, "fault " + std::string(rows[k].fault));
}

// A regression, the check it turns red, and what the first twelve lines of that failure (after
// its file:line, as the JSON report gives it) must quote as text: what was wanted, and what the
// tool printed.
struct FirstLinesRow {
    // Each fault and check paired here also stands in fault_groups as a failure. That table proves
    // that the texts occur in the message; these rows prove that they come early enough to be read
    // first.
    std::string_view fault;
    // The bare check name; the test adds the "golden_live." prefix.
    std::string_view check;
    // Plain substrings, looked for one at a time, so their order here does not matter and they may
    // overlap in the message.
    std::vector<std::string_view> quoted;
};

// Most rows pair a wanted text with what the tool gave instead. For download_exit_2 these are
// "Which is: 1" and "Which is: 2"; for label_renamed, the expected value "\"doyle\"sv" and the
// printed field "\"name\": \"doyle\"", which shows the reader that the key was renamed.
const FirstLinesRow first_lines_rows[] = {
    {"reworded_message", psyches_empty, {"'No psyche agents.'", "got: No saved contexts."}},
    {"message_on_stdout",
     download_none,
     {"wanted in stderr: \"NO-CONTEXT:testid\"", "stdout: \"NO-CONTEXT:testid\\n\""}},
    {"result_on_stderr",
     download_exists,
     {"wanted in stdout: \"test context\"", "stderr: \"test context\""}},
    {"swap_streams",
     psyches_empty,
     {"wanted in stderr: \"No psyche agents.\"", "stdout: \"No psyche agents.\\n\""}},
    {"download_exit_2",
     download_none,
     {"Which is: 2", "Which is: 1", "stderr: \"NO-CONTEXT:testid\\n\""}},
    {"label_renamed", pick_three, {"\"doyle\"sv", "\"name\": \"doyle\""}},
    {"json_split_by_log", pick_one, {"valid JSON on auto", "\"log: agents read\\n\""}},
    {"aborts",
     pick_three,
     {platform_texts::aborted_exit_code, "stderr: \"vantle: agents.cpp:88",
      platform_texts::aborted_ending}},
    {"list_final_lf",
     list_empty,
     {"tool's stdout: \"\\n\"", "golden stdout: empty", "+++ tool's stdout", "@@ -0,0 +1,1 @@"}},
    // The golden stdout matched; the stderr expectation after it fails.
    {"list_lower_case", list_empty, {"'No live agents.'", "got: no live agents."}},
};

// Returns the file:line line and up to count lines after it, without the last line break. For
// "f.cpp:1\na\nb\nc" and a count of 2, end goes from 7 to 9 to 11, and the result is
// "f.cpp:1\na\nb".
std::string first_lines(std::string_view failure, std::size_t count) {
    std::size_t end = failure.find('\n');  // after the file:line
    // The test for npos has to come before each further search: npos + 1 wraps round to 0, and the
    // search would start again at the top and return too short a text.
    for (std::size_t line = 0; line < count && end != std::string_view::npos; ++line) {
        end = failure.find('\n', end + 1);
    }
    // When the text ran out of lines, end is npos and substr takes everything, so a short message
    // comes back whole.
    return std::string(failure.substr(0, end));
}

TEST(FailureMessages, TheFirstTwelveLinesQuoteWhatWasWantedAndWhatTheToolPrinted) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    // The rows run one after another, each starting the suite for a single check. The ASSERTs
    // below leave the whole test, so a row with no usable verdict also ends the rows after it,
    // whereas a missing quotation is reported and the loop goes on.
    for (const FirstLinesRow& row : first_lines_rows) {
        // Used twice: as the filter that limits the run to this check and as the key under which
        // its verdict is looked up.
        const std::string name = "golden_live." + std::string(row.check);
        const SuiteRun run = run_suite(
            GOLDEN_LIVE_SUITE,
            {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", std::string(row.fault)}},
            {"--gtest_filter=" + name});
        const auto verdict = run.report.find(name);
        // A filter that matches no test leaves no entry in the report, and the iterator is
        // dereferenced right after this, so the lookup has to be checked first.
        ASSERT_NE(verdict, run.report.end()) << row.fault;
        ASSERT_FALSE(verdict->second.passed) << row.fault;
        // Every trace line says something: none is a bare file:line.
        const std::string& failure = verdict->second.failure;
        // The length of the message part serves as the offset at which the trace starts, which
        // relies on message_part returning a leading piece of the same text. With no trace, the
        // rest is empty and the pattern below finds nothing.
        const std::string trace = failure.substr(message_part(failure).size());
        // Matches a whole line that ends in a colon, digits, a colon and at most one space.
        // "checks.cpp:42: " is caught, while "checks.cpp:42: cannot read x" is not. Being static,
        // the pattern is compiled once for all rows.
        static const std::regex bare_trace_line(R"((^|\n)[^\n]*:[0-9]+: ?(\n|$))");
        EXPECT_FALSE(std::regex_search(trace, bare_trace_line))
            << row.fault << ": an empty trace line in:\n"
            << failure;
        // The file:line line comes on top of the twelve, so up to thirteen lines are searched.
        const std::string head = first_lines(verdict->second.failure, 12);
        for (const std::string_view text : row.quoted) {
            // Searches head and not the full failure: a text that appears only further down must
            // count as missing.
            EXPECT_NE(head.find(text), std::string::npos)
                << row.fault << ": '" << text << "' not in the first twelve lines:\n"
                << head;
        }
    }
}

// On every system (the POSIX-only time-limit tests also follow the processes): a tool that never
// ends fails its check with the run-failure message and the limit, showing what it wrote. A suite
// that does not stop the tool fails this test at the bound, naming what still ran.
TEST(FailureMessages, AToolPastItsTimeLimitFailsItsCheckSayingSo) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const std::string name = "golden_live." + std::string(psyches_empty);
    // The limit of 2 seconds has to agree with "timed out after 2 s" expected below. The filter
    // keeps the run to one hanging check, so the limit is waited out once and not for each check
    // in the suite.
    const SuiteRun run = run_suite(GOLDEN_LIVE_SUITE,
                                   {{"VANTLE_BINARY", FAULT_TOOL},
                                    {"GOLDEN_LIVE_FAULT", "hang"},
                                    {"GOLDEN_LIVE_TIMEOUT", "2"}},
                                   {"--gtest_filter=" + name}, SuiteBound{});
    // Checked before at(), which would throw for a missing name and hide the reason the run gave
    // no verdict.
    ASSERT_EQ(run.report.count(name), 1U);
    const Verdict& verdict = run.report.at(name);
    ASSERT_FALSE(verdict.passed);
    // The line breaks at both ends require the sentence to be a full line of its own. It names the
    // command, the limit and the variable that sets it, so a reader knows what to change.
    EXPECT_NE(verdict.failure.find("\nfailed to run live.sh list-psyches: timed out after 2 s "
                                   "(GOLDEN_LIVE_TIMEOUT)\n"),
              std::string::npos)
        << verdict.failure;
    // What the tool wrote before it was stopped must still be shown. The closing quotation mark is
    // left out, so the test does not fix what follows the sentence in the stream.
    EXPECT_NE(verdict.failure.find("stderr: \"No psyche agents."), std::string::npos)
        << verdict.failure;
    // The ending has to name the time limit as the cause, so that this case reads differently from
    // a tool that died of a signal by itself.
    EXPECT_NE(verdict.failure.find("ended with: killed at the time limit"), std::string::npos)
        << verdict.failure;
}

// A proof that skips because the tool fails the suite on its own says in its skip line which
// check failed and how, so that a skip seen once (a flake) keeps its evidence.
TEST(BaselineSkip, NamesTheFailingCheckWithTheFirstLinesOfItsMessage) {
    // Runs the full suite without a filter. By the fault table, download_exit_2 turns only
    // golden_psyche_download_none red, so the problem text has one known check to name.
    const SuiteRun run = run_suite(GOLDEN_LIVE_SUITE, {{"VANTLE_BINARY", FAULT_TOOL},
                                                       {"GOLDEN_LIVE_FAULT", "download_exit_2"}});
    const std::optional<std::string> problem = problem_in_baseline(run);
    ASSERT_TRUE(problem.has_value());
    // The line breaks and spaces are part of what is tested: the check's name is indented by two,
    // its message lines by four. "Which is: 2" has eight because GoogleTest's own four come on
    // top.
    for (const std::string_view text :
         {"the tool fails golden_live.golden_psyche_download_none on its own",
          "\n  golden_live.golden_psyche_download_none:\n    ", "checks_context_store.cpp:",
          "\n        Which is: 2\n", "\n    exit code mismatch for psyche_download_none"}) {
        EXPECT_NE(problem->find(text), std::string::npos) << text << " not in:\n" << *problem;
    }
    // The skip line quotes the message only; the trace after it would use up the few lines shown.
    EXPECT_EQ(problem->find("Google Test trace"), std::string::npos) << *problem;
}

TEST(BaselineSkip, ShowsTheFirstTestsAndLinesOnlyCutAtACharacter) {
    // Built so that the byte bound falls inside a character. The last letter takes two bytes in
    // UTF-8, so with a bound of 10 the line would be nine a's and two bytes, 11 in all, and a
    // plain cut at 10 would leave half a letter.
    const std::string long_line = std::string(baseline_line_bytes - 1, 'a') + "\u00E9";
    // One failure more than is shown, all alike, so that exactly one is left to be counted. The
    // parentheses choose the constructor that takes a count and a value.
    const std::vector<BaselineFailure> failing(
        baseline_tests_shown + 1,
        {"golden_live.x", "f.cpp:1\n" + long_line + "\nGoogle Test trace:\nthe trace"});
    const std::string line = baseline_skip_line(failing);
    // The two-byte letter must be dropped whole, which leaves one byte less than the bound, and
    // the mark must follow to show that the line was cut.
    EXPECT_NE(line.find("\n    " + long_line.substr(0, baseline_line_bytes - 1) + " [...]\n"),
              std::string::npos)
        << line;
    // One more than the number shown leaves a rest of 1, and the count must be the last thing in
    // the text.
    EXPECT_TRUE(line.ends_with("\n  (and 1 more)")) << line;
    EXPECT_EQ(line.find("the trace"), std::string::npos) << line;
}

// Gives test names such as Faults/FaultTable.SuiteVerdictsMatchTheTable/regressions. Without the
// naming function the groups would only be numbered, and adding one in the middle would shift the
// names after it.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(fault_groups),
                         [](const testing::TestParamInfo<FaultGroup>& group) {
                             return std::string(group.param.name);
                         });

}  // namespace
}  // namespace faults
