// fault_tool: a faulty stand-in for vantle. It runs the real tool with the same arguments,
// environment and working directory, hands the signals a case sends on to it, distorts one thing of
// the outcome (the fault named by GOLDEN_LIVE_FAULT), and reproduces the distorted outcome as
// its own.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "fault_tool_platform.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Invocation {
    std::string subcommand;  ///< the word after `live`; empty when there is none
    fs::path qel_home;
};

struct Outcome {
    std::string out;
    std::string err;
    int exit_code = 0;
    int signal = 0;      ///< raised instead of exiting when not 0
    bool hang = false;   ///< never ends by itself
    bool sleep = false;  ///< waits FAULT_TOOL_SLEEP seconds before it answers
};

constexpr std::array<std::string_view, 9> known_subcommands{
    "list",         "list-psyches", "pulse",    "pulse-wait", "context-save", "psyche-download",
    "clear-psyche", "fork",         "pick-spec"};

bool is_unknown(const Invocation& call) {
    return std::find(known_subcommands.begin(), known_subcommands.end(), call.subcommand) ==
           known_subcommands.end();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The wanted text twice almost: its first letter in the other case, then without its last
// character. Every shortened form of `wanted` stands in the result; `wanted` itself does not.
std::string near_misses(std::string_view wanted) {
    std::string flipped(wanted);
    const auto first = static_cast<unsigned char>(flipped.front());
    flipped.front() =
        static_cast<char>(std::islower(first) != 0 ? std::toupper(first) : std::tolower(first));
    return flipped + " " + std::string(wanted.substr(0, wanted.size() - 1)) + " ";
}

void miss(std::string& text, std::string_view wanted) {
    replace_all(text, wanted, near_misses(wanted));
}

// Edits the picker's JSON document when its kind is one of `kinds` (empty: any kind).
template <typename Edit>
void edit_pick(const Invocation& call, Outcome& outcome, std::vector<std::string_view> kinds,
               Edit edit) {
    if (call.subcommand != "pick-spec") return;
    Json document = Json::parse(outcome.out);
    const std::string kind = document.value("kind", "");
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return;
    edit(document);
    outcome.out = document.dump() + "\n";
}

template <typename Edit>
void edit_options(const Invocation& call, Outcome& outcome, Edit edit) {
    edit_pick(call, outcome, {"pick", "prompt-new"},
              [&](Json& document) { edit(document["options"]); });
}

template <typename Edit>
void edit_resolve(const Invocation& call, Outcome& outcome, Edit edit) {
    edit_pick(call, outcome, {"resolve"}, edit);
}

fs::path saved_context(const Invocation& call) {
    return call.qel_home / "psyches/tracked/testid.md";
}

// Moves the context `context-save` just wrote somewhere the check does not look.
void move_context(const Invocation& call, const fs::path& to) {
    if (call.subcommand != "context-save") return;
    fs::create_directories(to.parent_path());
    fs::rename(saved_context(call), to);
}

// Turns every wanted text of the stream and file expectations that come first in their checks
// into near misses, leaving the exit code and everything else as the tool made it.
void miss_first_texts(const Invocation& call, Outcome& outcome) {
    const std::string_view sub = call.subcommand;
    if (sub == "list") miss(outcome.err, "No live agents.");
    if (sub == "list-psyches") miss(outcome.err, "No psyche agents.");
    if (sub == "pulse-wait") miss(outcome.err, "Minimum pulse period is 60 seconds");
    if (sub == "psyche-download") {
        miss(outcome.err, "NO-CONTEXT:testid");
        miss(outcome.out, "test context");
    }
    if (sub == "fork") {
        miss(outcome.err, "NO_CONTEXT:ghost-src");
        miss(outcome.err, "INVALID_SRC:");
    }
    if (is_unknown(call)) miss(outcome.err, "foobar");
    if (sub == "context-save") {
        // Read through rdbuf: g++ 12 with the thread sanitizer warns falsely on the
        // istreambuf_iterator form.
        std::ostringstream read;
        read << std::ifstream(saved_context(call), std::ios::binary).rdbuf();
        std::string text = std::move(read).str();
        miss(text, "inline-summary");
        std::ofstream(saved_context(call), std::ios::binary | std::ios::trunc) << text;
    }
}

// Far more than a pipe holds: a reader that drains one stream before the other deadlocks.
constexpr std::size_t flood_bytes = 8U << 20U;

std::string flood(char fill) {
    std::string text(flood_bytes, fill);
    for (std::size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
    return text;
}

using Distortion = void (*)(const Invocation&, Outcome&);

// What becomes of SIGINT and SIGTERM sent to the fault tool while the real tool runs.
enum class StopSignals {
    handed_on,  ///< once the real tool handles them, as the real tool alone would take them
    dropped,    ///< never reach the real tool, which goes on as if none came
    fatal,      ///< end the fault tool, which is then killed by them
};

struct Fault {
    std::string_view name;
    Distortion distort;
    StopSignals stop_signals = StopSignals::handed_on;
    /// SIGHUP reaches the real tool as SIGTERM: a tool that takes a hang-up for a request to stop.
    bool hangup_as_terminate = false;
};

// Hands each signal sent to the fault tool on to the real tool, until the real tool ends: a
// stop signal once the real tool handles it (or never, when the fault drops them), any other at
// once, as it came.
void pass_signals(golden_live::RunningChild& child, const Fault& fault) {
    const StopSignals way = fault.stop_signals;
    while (child.wait(std::chrono::milliseconds(5))) {
        auto signal = fault_tool::take_signal();
        if (!signal) continue;
        if (*signal == golden_live::ChildSignal::hangup && fault.hangup_as_terminate)
            signal = golden_live::ChildSignal::terminate;
        const bool stop = *signal == golden_live::ChildSignal::interrupt ||
                          *signal == golden_live::ChildSignal::terminate;
        if (stop && way == StopSignals::dropped) continue;
        if (!stop || child.wait_until_handled(*signal)) child.send(*signal);
    }
}

// With FAULT_TOOL_REAL_TOOLS set, the real tool's process id goes to the file it names when it
// starts, and "ended" after it once its run is over: a run that holds no "ended" is one whose
// fault tool was killed first. Where the system cannot follow a process out of its group,
// the test that started the suite ends those (the real tool leads a group of its own).
class RealToolRecord {
  public:
    RealToolRecord() {
        if (const auto file = golden_live::environment_variable("FAULT_TOOL_REAL_TOOLS"))
            file_ = golden_live::path_from_text(*file);
    }
    void started(std::int64_t id) {
        id_ = id;
        append(std::to_string(id) + "\n");
    }
    void ended() const {
        if (id_ != 0) append("ended " + std::to_string(id_) + "\n");
    }

  private:
    // One short write of a file opened to append: lines of runs at once never mix.
    void append(const std::string& line) const {
        if (file_.empty()) return;
        std::ofstream out(file_, std::ios::binary | std::ios::app);
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    std::filesystem::path file_;
    std::int64_t id_ = 0;
};

// clang-format off
const Fault faults[] = {
    {"none", [](const Invocation&, Outcome&) {}},
    // Exit codes and signals.
    {"exit_plus_one", [](const Invocation&, Outcome& o) { ++o.exit_code; }},
    {"killed", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list-psyches" || c.subcommand == "fork") o.signal = fault_tool::kill_signal;
    }},
    {"segfault", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.signal = fault_tool::crash_signal;
    }},
    // Streams and markers.
    {"swap_streams", [](const Invocation&, Outcome& o) { std::swap(o.out, o.err); }},
    {"fork_marker_hyphen", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "fork") replace_all(o.err, "NO_CONTEXT", "NO-CONTEXT");
    }},
    {"download_marker_underscore", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "psyche-download") replace_all(o.err, "NO-CONTEXT", "NO_CONTEXT");
    }},
    {"list_lower_case", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list") replace_all(o.err, "No live agents.", "no live agents.");
    }},
    {"list_final_lf", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list") o.out += "\n";
    }},
    {"list_crlf", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list") o.out += "\r\n";
    }},
    {"invalid_utf8_around_text", [](const Invocation& c, Outcome& o) {
        o.err = "\xFF\xC3(" + o.err + "\xED\xA0\x80\xC0";
        if (c.subcommand == "psyche-download" && !o.out.empty()) o.out = "\xFE" + o.out + "\xF8\x88";
    }},
    {"flood_unread_streams", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list" || c.subcommand == "pick-spec" ||
            (c.subcommand == "psyche-download" && o.exit_code == 0)) {
            return;
        }
        o.out = flood('o') + o.out;
        o.err = flood('e') + o.err;
    }},
    // Near misses of every wanted text: each must be wanted whole.
    {"near_miss_texts", miss_first_texts},
    {"near_miss_usage", [](const Invocation& c, Outcome& o) {
        if (!is_unknown(c)) return;
        miss(o.err, "unrecognized subcommand");
        miss(o.err, "Usage");
    }},
    // The picker's JSON document.
    {"log_before_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out = "reading agent registry\n" + o.out;
    }},
    {"log_after_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out += "done in 3 ms\n";
    }},
    {"unicode_space_around_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out = "\u3000\u00A0\n " + o.out + "\u2003\t\u00A0\r\n";
    }},
    {"bom_before_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out = "\xEF\xBB\xBF" + o.out;
    }},
    {"two_documents", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out += o.out;
    }},
    // Hostile output around and inside the document: each check still gives its own verdict.
    {"check_mark_before_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out = "\u2713 " + o.out;
    }},
    {"stray_byte_before_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out = "\xFF" + o.out;
    }},
    {"accent_after_json", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out += " \u00E9";
    }},
    {"number_overflow", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "pick-spec") o.out.insert(o.out.find('{') + 1, "\"n\":1e999,");
    }},
    {"nul_in_streams", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list-psyches") replace_all(o.err, "psyche agents.", std::string_view("psyche\0agents\0.", 15));
        if (c.subcommand == "pick-spec") o.out = std::string(1, '\0') + o.out;
    }},
    {"report_text", [](const Invocation& c, Outcome& o) {
        // Text a report must carry exactly: non-ASCII, an invalid byte, NUL, an escape
        // sequence, and what XML and JSON must escape.
        if (c.subcommand == "list-psyches") {
            o.err = std::string("caf\u00E9 \u2014 \xFF\0 <&>\"'\\ ]]> \x1B[0m end\n", 33);
        }
    }},
    {"deep_documents", [](const Invocation& c, Outcome& o) {
        // A million levels: the kind of a pick and the error of a resolve are shown in full
        // rendering, cut only as a message is.
        constexpr std::size_t depth = 1'000'000;
        const std::string deep = std::string(depth, '[') + std::string(depth, ']');
        if (c.subcommand != "pick-spec") return;
        Json document = Json::parse(o.out);
        const std::string kind = document.value("kind", "");
        const std::string_view member = kind == "pick" ? "kind" : kind == "resolve" ? "error" : "";
        if (member.empty()) return;
        document.erase(std::string(member));
        o.out = document.dump();
        o.out.insert(1, "\"" + std::string(member) + "\":" + deep + ",");
    }},
    {"options_file_order", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) {
            std::sort(d["options"].begin(), d["options"].end(),
                      [](const Json& a, const Json& b) { return a["label"] < b["label"]; });
        });
    }},
    {"options_two", [](const Invocation& c, Outcome& o) {
        edit_options(c, o, [](Json& options) { options.erase(options.size() - 1); });
    }},
    {"options_four", [](const Invocation& c, Outcome& o) {
        edit_options(c, o, [](Json& options) { options.push_back(options.back()); });
    }},
    {"label_number", [](const Invocation& c, Outcome& o) {
        edit_options(c, o, [](Json& options) { options[0]["label"] = 1; });
    }},
    {"description_period", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) {
            for (Json& option : d["options"]) option["description"] = option["description"].get<std::string>() + ".";
        });
    }},
    {"description_capital", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) {
            for (Json& option : d["options"]) {
                auto text = option["description"].get<std::string>();
                replace_all(text, " ago", " Ago");
                option["description"] = text;
            }
        });
    }},
    {"description_missing", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) {
            for (Json& option : d["options"]) option.erase("description");
        });
    }},
    {"options_object", [](const Invocation& c, Outcome& o) {
        edit_options(c, o, [](Json& options) {
            Json by_label = Json::object();
            for (const Json& option : options) by_label[option["label"].get<std::string>()] = option;
            options = by_label;
        });
    }},
    {"labels_second_third_swapped", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) { std::swap(d["options"][1], d["options"][2]); });
    }},
    {"third_repeats_second", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) { d["options"][2] = d["options"][1]; });
    }},
    {"description_number", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) { d["options"][0]["description"] = 3; });
    }},
    {"description_without_space", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) {
            for (Json& option : d["options"]) {
                auto text = option["description"].get<std::string>();
                replace_all(text, " ago", "ago");
                option["description"] = text;
            }
        });
    }},
    {"kind_missing", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {}, [](Json& d) { d.erase("kind"); });
    }},
    {"auto_id_capital", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"auto"}, [](Json& d) { d["id"] = "Doyle"; });
    }},
    {"kind_capital", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) { d["kind"] = "Pick"; });
    }},
    {"kind_trailing_space", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& d) { d["kind"] = "pick "; });
    }},
    {"error_null", [](const Invocation& c, Outcome& o) {
        edit_resolve(c, o, [](Json& d) { d["error"] = nullptr; });
    }},
    {"error_missing", [](const Invocation& c, Outcome& o) {
        edit_resolve(c, o, [](Json& d) { d.erase("error"); });
    }},
    {"error_false", [](const Invocation& c, Outcome& o) {
        edit_resolve(c, o, [](Json& d) { d["error"] = false; });
    }},
    {"error_number", [](const Invocation& c, Outcome& o) {
        edit_resolve(c, o, [](Json& d) { d["error"] = 22; });
    }},
    {"error_empty", [](const Invocation& c, Outcome& o) {
        edit_resolve(c, o, [](Json& d) { d["error"] = ""; });
    }},
    // The saved context.
    {"context_under_qel", [](const Invocation& c, Outcome&) {
        move_context(c, c.qel_home / "testid.md");
    }},
    {"context_without_md", [](const Invocation& c, Outcome&) {
        move_context(c, c.qel_home / "psyches/tracked/testid");
    }},
    {"context_other_id", [](const Invocation& c, Outcome&) {
        move_context(c, c.qel_home / "psyches/tracked/testid2.md");
    }},
    {"context_not_utf8", [](const Invocation& c, Outcome&) {
        if (c.subcommand != "context-save") return;
        const fs::path path = saved_context(c);
        std::ofstream(path, std::ios::binary | std::ios::app) << "\xC3\x28";
    }},
    {"context_directory", [](const Invocation& c, Outcome&) {
        if (c.subcommand != "context-save") return;
        fs::remove(saved_context(c));
        fs::create_directory(saved_context(c));
    }},
    {"context_in_document", [](const Invocation& c, Outcome&) {
        if (c.subcommand != "context-save") return;
        std::ofstream(saved_context(c), std::ios::binary | std::ios::trunc)
            << "---\nid: testid\nsaved: today\n---\n# Context of testid\n\ninline-summary\n";
    }},
    {"download_heading", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "psyche-download" && o.exit_code == 0) {
            o.out = "# Context of testid\n\n" + o.out + "\n";
        }
    }},
    // The unknown subcommand.
    {"unknown_usage_only", [](const Invocation& c, Outcome& o) {
        if (is_unknown(c)) o.err = "vantle live: 'foobar' is not a subcommand\nUsage: vantle live <subcommand>\n";
    }},
    {"unknown_unrecognized_only", [](const Invocation& c, Outcome& o) {
        if (is_unknown(c)) o.err = "vantle live: unrecognized subcommand 'foobar'\n";
    }},
    {"unknown_neither", [](const Invocation& c, Outcome& o) {
        if (is_unknown(c)) o.err = "vantle live: 'foobar' is not a subcommand\n";
    }},
    {"unknown_without_name", [](const Invocation& c, Outcome& o) {
        if (is_unknown(c)) o.err = "vantle live: unrecognized subcommand\nUsage: vantle live <subcommand>\n";
    }},
    {"unknown_exit_1", [](const Invocation& c, Outcome& o) {
        if (is_unknown(c)) o.exit_code = 1;
    }},
    // Regressions a developer of the tool could well make, one at a time.
    {"reworded_message", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list-psyches") replace_all(o.err, "No psyche agents.", "No saved contexts.");
    }},
    {"message_on_stdout", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "psyche-download" && o.exit_code != 0) std::swap(o.out, o.err);
    }},
    {"result_on_stderr", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "psyche-download" && o.exit_code == 0) std::swap(o.out, o.err);
    }},
    {"download_exit_2", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "psyche-download" && o.exit_code == 1) o.exit_code = 2;
    }},
    {"final_line_end_dropped", [](const Invocation&, Outcome& o) {
        for (std::string* stream : {&o.out, &o.err}) {
            if (!stream->empty() && stream->back() == '\n') stream->pop_back();
        }
    }},
    {"label_renamed", [](const Invocation& c, Outcome& o) {
        // Renamed where it stands, as an edit of the tool's source would leave it.
        edit_options(c, o, [](Json& options) {
            for (Json& option : options) {
                Json renamed = Json::object();
                for (auto& [key, value] : option.items()) renamed[key == "label" ? "name" : key] = value;
                option = std::move(renamed);
            }
        });
    }},
    {"json_split_by_log", [](const Invocation& c, Outcome& o) {
        if (c.subcommand != "pick-spec") return;
        const std::size_t middle = o.out.find(',');
        if (middle != std::string::npos) o.out.insert(middle + 1, "\nlog: agents read\n");
    }},
    {"aborts", [](const Invocation& c, Outcome& o) {
        if (c.subcommand != "pick-spec") return;
        o.out.clear();
        o.err = "vantle: agents.cpp:88: index < agents.size(): assertion failed\n";
        o.signal = fault_tool::abort_signal;
    }},
    {"sorted_oldest_first", [](const Invocation& c, Outcome& o) {
        edit_pick(c, o, {"pick"}, [](Json& document) {
            std::reverse(document["options"].begin(), document["options"].end());
        });
    }},
    // A pulse-wait that goes on waiting when asked to stop, and one that dies of the request.
    {"stop_signals_ignored", [](const Invocation&, Outcome&) {}, StopSignals::dropped},
    {"stop_signals_fatal", [](const Invocation&, Outcome&) {}, StopSignals::fatal},
    // A pulse-wait that takes SIGHUP for a request to stop, rather than dying of it.
    {"hangup_taken_as_stop", [](const Invocation&, Outcome&) {}, StopSignals::handed_on, true},
    // Ends only when killed, with a process of its own started: FAULT_TOOL_PID_FILE gets both
    // process ids. Writes its output first, so what it wrote by then can be shown.
    {"hang", [](const Invocation&, Outcome& o) { o.hang = true; }},
    // Takes FAULT_TOOL_SLEEP seconds before it answers list-psyches.
    {"slow_list_psyches", [](const Invocation& c, Outcome& o) {
        if (c.subcommand == "list-psyches") o.sleep = true;
    }},
};
// clang-format on

}  // namespace

int main(int argc, char** argv) {
    const char* fault_name = std::getenv("GOLDEN_LIVE_FAULT");
    const std::string_view wanted = fault_name != nullptr ? fault_name : "none";
    const auto fault = std::find_if(std::begin(faults), std::end(faults),
                                    [&](const Fault& f) { return f.name == wanted; });
    if (fault == std::end(faults)) {
        std::cerr << "fault_tool: unknown GOLDEN_LIVE_FAULT '" << wanted << "'\n";
        return 125;
    }

    golden_live::Command command;
    command.program = FAULT_TOOL_REAL_TOOL;
    const std::vector<std::string> words = fault_tool::arguments(argc, argv);
    command.arguments.assign(words.begin() + 1, words.end());
    command.input = fault_tool::read_stdin();
    Invocation call;
    if (words.size() > 2) call.subcommand = words[2];
    if (const auto qel_home = golden_live::environment_variable("QEL_HOME")) {
        call.qel_home = golden_live::path_from_text(*qel_home);
    }

    // A fatal stop signal is left to end the fault tool, and the real tool's group with it.
    fault_tool::hold_signals(fault->stop_signals != StopSignals::fatal);
    RealToolRecord record;
    command.while_running = [&fault = *fault, &record](golden_live::RunningChild& child) {
        record.started(child.process_id());
        pass_signals(child, fault);
    };

    Outcome outcome;
    try {
        const golden_live::RunResult result = golden_live::run_process(command);
        record.ended();
        outcome.out = result.stdout_bytes.view();
        outcome.err = result.stderr_bytes.view();
        outcome.exit_code = result.exit_code;
        outcome.signal = result.term_signal;
        fault->distort(call, outcome);
    } catch (const std::exception& error) {
        std::cerr << "fault_tool: fault '" << wanted << "' failed: " << error.what() << "\n";
        return 125;
    }
    if (outcome.sleep) {
        const char* seconds = std::getenv("FAULT_TOOL_SLEEP");
        std::this_thread::sleep_for(
            std::chrono::duration<double>(seconds != nullptr ? std::atof(seconds) : 1.0));
    }
    fault_tool::write_stdout(outcome.out);
    fault_tool::write_stderr(outcome.err);
    if (outcome.hang) fault_tool::hang_with_a_child();
    if (outcome.signal != 0) fault_tool::end_with_signal(outcome.signal);
    return outcome.exit_code;
}
