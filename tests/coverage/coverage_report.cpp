// Merging the runs' counts into one report, the gate, and the report's text and JSON forms.
#include "coverage_report.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "source_functions.h"

namespace coverage {

namespace {

void taken_flags(std::vector<bool>& taken, const std::vector<std::uint64_t>& counts) {
    taken.clear();
    for (std::uint64_t count : counts) taken.push_back(count > 0);
}

bool all_true(const std::vector<bool>& flags) {
    // True for an empty list, so a line without branches counts as having all of them taken.
    return std::all_of(flags.begin(), flags.end(), [](bool b) { return b; });
}

std::size_t count_true(const std::vector<bool>& flags) {
    return static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
}

bool reached_outside(const CodeLine& line) { return !line.outside_runs.empty(); }

/// The outside tests run the line and take each of its branches.
bool held_outside(const CodeLine& line) {
    // This decides who may use the allow-list: a line that is run but has a branch never taken is
    // not held, and an entry can still cover it.
    return reached_outside(line) && all_true(line.branch_outside);
}

bool is_source_file(const std::string& name) {
    // Used for the not-built list, which names only these files; a header that is absent from the
    // counts is not reported there.
    return name.ends_with(".cpp") || name.ends_with(".cc") || name.ends_with(".cxx");
}

/// A group's line and branch figures over the files under `sources`, as gcovr counts them.
std::pair<Figure, Figure> group_figures(const RunCounts& counts, const std::string& sources) {
    Figure lines;
    Figure branches;
    for (const auto& [file, file_counts] : counts) {
        if (!file.starts_with(sources)) continue;
        for (const auto& [number, line] : file_counts.lines) {
            // A line that is not code adds neither itself nor its branches to the totals.
            if (!line.code) continue;
            lines.total++;
            // A line counts once however often it ran, and so does each branch.
            lines.covered += line.count > 0 ? 1U : 0U;
            branches.total += line.branches.size();
            branches.covered += static_cast<std::size_t>(
                std::count_if(line.branches.begin(), line.branches.end(),
                              [](std::uint64_t count) { return count > 0; }));
        }
    }
    return {lines, branches};
}

/// The outside tests' figures with each allowed line reached and its branches taken.
void count_allowed(Report& report) {
    for (const CodeLine& line : report.lines) {
        // Lines known only from the unit tests' build stay out, so the totals rest on the same
        // lines as the outside tests' own figures.
        if (!line.outside_code) continue;
        const bool allowed = line.allowed != nullptr;
        report.allowed_lines.total++;
        report.allowed_lines.covered += reached_outside(line) || allowed ? 1U : 0U;
        report.allowed_branches.total += line.branch_outside.size();
        // An allowed line is credited in full: with 2 of its 4 branches taken it adds 4 of 4, and
        // without an entry it would add 2 of 4.
        report.allowed_branches.covered +=
            allowed ? line.branch_outside.size() : count_true(line.branch_outside);
    }
}

std::string percent_text(const Figure& figure) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", figure.percent());
    return text;
}

std::string figure_text(const Figure& figure) {
    char text[64];
    // The fixed widths add up to 22 characters, which keeps the summary's columns aligned; 12 of
    // 40 prints as "   12 of    40   30.0%".
    std::snprintf(text, sizeof text, "%5zu of %5zu %7s", figure.covered, figure.total,
                  percent_text(figure).c_str());
    return text;
}

std::string kind_word(RunKind kind) {
    // There is no default case, so a compiler can warn when a new kind is left out; the return
    // after the switch serves values outside the enumeration.
    switch (kind) {
        case RunKind::check:
            return "check";
        case RunKind::case_file:
            return "case";
        case RunKind::transcript:
            return "transcript";
        case RunKind::unit:
            return "unit";
    }
    return "unit";
}

std::string place(const CodeLine& line) { return line.file + ":" + std::to_string(line.line); }

/// Lines grouped under their function, in file order, each as "file:line  <what>".
template <typename What>
std::string grouped_lines(const std::vector<const CodeLine*>& lines, What what) {
    std::string out;
    const CodeLine* previous = nullptr;
    for (const CodeLine* line : lines) {
        // A heading is written whenever the file or function differs from the line before, so the
        // lines must come in report order. A function interrupted by another gets its heading
        // again.
        if (previous == nullptr || previous->file != line->file ||
            previous->function != line->function) {
            out +=
                "  " + (line->function.empty() ? "(outside any function)" : line->function) + "\n";
        }
        out += "    " + place(*line) + "  " + what(*line) + "\n";
        previous = line;
    }
    return out;
}

/// The runs that ended with `status`, in run order, or "none".
std::string names_of(const Report& report, std::string_view status) {
    std::string names;
    for (const Run& run : report.runs) {
        if (run.status == status) names += (names.empty() ? "" : ", ") + run.id;
    }
    return names.empty() ? "none" : names;
}

std::vector<std::vector<const CodeLine*>> lines_only_each_run_reaches(const Report& report) {
    // One slot per run, at the run's index in report.runs. Unit runs keep an empty slot, since
    // build_report never puts them in outside_runs. The pointers lead into report.lines and hold
    // only while that vector is unchanged.
    std::vector<std::vector<const CodeLine*>> only(report.runs.size());
    for (const CodeLine& line : report.lines) {
        // Size 1 means one run because a run adds its index to a line at most once.
        if (line.outside_runs.size() == 1) only[line.outside_runs.front()].push_back(&line);
    }
    return only;
}

}  // namespace

// The inverse of kind_word; a new kind needs its word in both.
RunKind run_kind_from(const std::string& word) {
    if (word == "check") return RunKind::check;
    if (word == "case") return RunKind::case_file;
    if (word == "transcript") return RunKind::transcript;
    if (word == "unit") return RunKind::unit;
    throw std::invalid_argument("unknown kind of run '" + word +
                                "' (check, case, transcript, unit)");
}

double Figure::percent() const {
    // An empty total gives 100 rather than a division by zero, which is why gate_failures looks
    // for a total of zero first.
    return total == 0 ? 100.0 : 100.0 * static_cast<double>(covered) / static_cast<double>(total);
}

// Works in passes that build on each other: collect the lines, note which runs reach them, match
// the allow-list against what the outside tests miss, then work out the figures. Later passes keep
// pointers into the report's lines and allow-list, so neither may grow or be reordered once those
// are taken.
Report build_report(std::vector<Run> runs, const GroupCounts& groups, const std::string& sources,
                    const std::map<std::string, std::string>& source_texts,
                    const std::vector<std::string>& source_files,
                    std::vector<AllowEntry> allow_list) {
    Report report;
    report.sources = sources;
    report.runs = std::move(runs);
    report.allow_list = std::move(allow_list);
    report.has_everything = groups.everything.has_value();
    // The widest counts decide which lines the report holds: those of all tests if they were
    // gathered, else those of the outside tests alone.
    const RunCounts& widest = groups.everything ? *groups.everything : groups.outside;

    for (const auto& [file, counts] : widest) {
        if (!file.starts_with(sources)) continue;
        const auto text = source_texts.find(file);
        const std::string source = text == source_texts.end() ? "" : text->second;
        std::map<int, std::string> starts = counts.function_starts;
        const auto outside_file = groups.outside.find(file);
        if (outside_file != groups.outside.end()) {
            // insert leaves existing keys alone, so where both groups name a function at the same
            // line the widest group's name stays, and only missing starts are added.
            starts.insert(outside_file->second.function_starts.begin(),
                          outside_file->second.function_starts.end());
        }
        const auto functions = functions_by_line(source, starts);
        const auto source_lines = split_lines(source);
        for (const auto& [number, line] : counts.lines) {
            // Stays null when the outside tests' counts lack the file or the line, which then
            // counts as not code for them.
            const LineCounts* outside = nullptr;
            if (outside_file != groups.outside.end()) {
                const auto found = outside_file->second.lines.find(number);
                if (found != outside_file->second.lines.end()) outside = &found->second;
            }
            const bool outside_code = outside != nullptr && outside->code;
            // Either group's word is enough to keep a line, so one that only the outside counts
            // call code is not lost.
            if (!line.code && !outside_code) continue;
            // Line numbers start at 1 and the vectors at 0. A line past the end of the text, or a
            // number 0 that wraps to a huge index, fails the bounds checks below and gets an empty
            // function and text.
            const auto at = static_cast<std::size_t>(number - 1);
            CodeLine code;
            code.file = file;
            code.line = number;
            code.function = at < functions.size() ? functions[at] : "";
            code.text = at < source_lines.size() ? normalized_source(source_lines[at]) : "";
            code.outside_code = outside_code;
            // The flags come from the outside tests alone; a branch that only a unit test takes
            // stays untaken here.
            if (outside_code) taken_flags(code.branch_outside, outside->branches);
            report.lines.push_back(std::move(code));
        }
    }

    // Who reaches each line: each run's own counts.
    std::map<std::pair<std::string, int>, CodeLine*> by_place;
    // Taken only now that every line has been added, since a further push_back could move the
    // elements and leave these pointers dangling.
    for (CodeLine& line : report.lines) by_place[{line.file, line.line}] = &line;
    for (std::size_t index = 0; index < report.runs.size(); ++index) {
        const Run& run = report.runs[index];
        for (const auto& [file, counts] : run.counts) {
            for (const auto& [number, line] : counts.lines) {
                const auto found = by_place.find({file, number});
                // A place the report does not hold, such as one in a file outside the sources, is
                // passed over, and a count of 0 means the run did not reach the line.
                if (found == by_place.end() || line.count == 0) continue;
                if (run.kind == RunKind::unit) {
                    found->second->unit = true;
                } else {
                    // Runs are visited in order and each has one entry per line, so the indexes
                    // are ascending and free of duplicates. lines_only_each_run_reaches relies on
                    // the latter.
                    found->second->outside_runs.push_back(index);
                }
            }
        }
    }

    std::set<const AllowEntry*> matched;
    for (CodeLine& line : report.lines) {
        // Skipped before matching on purpose: an entry whose lines the outside tests now hold in
        // full stays unmatched, and the gate asks for its removal.
        if (held_outside(line)) continue;
        for (const AllowEntry& entry : report.allow_list) {
            // One entry can cover several lines, as when the same "return false;" stands twice in
            // a function. The first equal entry wins, so an exact duplicate further down is never
            // matched and ends up in unmatched.
            if (entry.function == line.function && entry.text == line.text) {
                line.allowed = &entry;
                matched.insert(&entry);
                break;
            }
        }
    }
    for (const AllowEntry& entry : report.allow_list) {
        if (!matched.contains(&entry)) report.unmatched.push_back(&entry);
    }

    for (const std::string& file : source_files) {
        // Only absence from the counts makes a file not built; one that is listed with nothing but
        // zero counts is a built file that never ran.
        if (is_source_file(file) && !widest.contains(file)) report.not_built.push_back(file);
    }
    std::tie(report.outside_lines, report.outside_branches) =
        group_figures(groups.outside, sources);
    // Without counts for everything, widest is the outside group, and these figures repeat the
    // ones above.
    std::tie(report.all_lines, report.all_branches) = group_figures(widest, sources);
    // Must come after the matching, as it reads each line's allowed pointer.
    count_allowed(report);
    return report;
}

// An empty result means the gate passes. The checks after the first are independent, so one call
// can report several failures.
std::vector<std::string> gate_failures(const Report& report, const Threshold& threshold) {
    std::vector<std::string> failures;
    // Both percentages would be 100 for a total of zero, so a run that gathered nothing would
    // otherwise meet any threshold. The other checks mean little then, hence the early return.
    if (report.outside_lines.total == 0) {
        failures.push_back("no line of " + report.sources +
                           " was counted: no outside run wrote counters (is the tool built with "
                           "--coverage?)");
        return failures;
    }
    const auto below = [&](const char* what, const Figure& figure, double least) {
        // Compares the unrounded figure, and reaching the threshold exactly is enough. The message
        // shows two decimals: 79.96% against 80.0% fails, and with one decimal it would read as
        // 80.0%.
        if (figure.percent() < least) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s coverage of %s by the outside tests, allow-list counted, is %.2f%% "
                          "(%zu of %zu); the threshold is %.1f%%",
                          what, report.sources.c_str(), figure.percent(), figure.covered,
                          figure.total, least);
            failures.emplace_back(text);
        }
    };
    below("line", report.allowed_lines, threshold.lines);
    below("branch", report.allowed_branches, threshold.branches);
    for (const AllowEntry* entry : report.unmatched) {
        failures.push_back("allow-list line " + std::to_string(entry->line) + " matches no line " +
                           "the outside tests miss (" + entry->function + " | " + entry->text +
                           "): the code changed or a test reaches it now; remove the entry");
    }
    // The size limit holds even if every entry matches a line.
    if (report.allow_list.size() > max_allow_entries) {
        failures.push_back("the allow-list has " + std::to_string(report.allow_list.size()) +
                           " entries; at most " + std::to_string(max_allow_entries) +
                           " are allowed");
    }
    return failures;
}

std::string summary_text(const Report& report, const Threshold* threshold) {
    std::size_t counts[4] = {};
    // The kind serves as an index, so RunKind's values must stay within 0 to 3, with checks, case
    // files and transcripts as 0, 1 and 2, the order in which they are printed below.
    for (const Run& run : report.runs) counts[static_cast<int>(run.kind)]++;
    std::string out = "Coverage of " + report.sources + " by " + std::to_string(counts[0]) +
                      " checks, " + std::to_string(counts[1]) + " case files and " +
                      std::to_string(counts[2]) + " transcripts (the outside tests)" +
                      (report.has_everything ? " and by the unit tests" : "") + ".\n";
    if (!report.not_built.empty()) {
        out += "Only the sources built here count; not built, not counted:";
        for (const auto& file : report.not_built) out += " " + file;
        out += "\n";
    }
    out +=
        "Branches leave out those GCC adds for exceptions and those on lines without code\n"
        "(gcovr --exclude-throw-branches --exclude-unreachable-branches).\n\n";
    out += "                                        lines                  branches\n";
    out += "  outside tests alone              " + figure_text(report.outside_lines) + "   " +
           figure_text(report.outside_branches) + "\n";
    out += "  outside, allow-list counted      " + figure_text(report.allowed_lines) + "   " +
           figure_text(report.allowed_branches) + "\n";
    // Left out without unit tests, since the row would only repeat the first one.
    if (report.has_everything) {
        out += "  everything, unit tests included  " + figure_text(report.all_lines) + "   " +
               figure_text(report.all_branches) + "\n";
    }
    if (threshold != nullptr) {
        char text[128];
        // 21 characters and the percent sign make 22, the width of figure_text, so each threshold
        // stands under its column.
        std::snprintf(text, sizeof text, "  threshold (outside, allow-list)  %21.1f%%   %21.1f%%\n",
                      threshold->lines, threshold->branches);
        out += text;
    }

    out += "\nKilled at the time limit, so without counters: " + names_of(report, "timed-out") +
           "\nFailed: " + names_of(report, "failed") + "\n";

    std::vector<const CodeLine*> unit_only;
    std::vector<const CodeLine*> nothing;
    std::vector<const CodeLine*> untaken;
    std::size_t allowed_nothing = 0;
    for (const CodeLine& line : report.lines) {
        // The three lists do not overlap: the first two need a line no outside run reaches, and
        // the third needs one that some outside run does.
        if (!reached_outside(line) && line.unit) unit_only.push_back(&line);
        if (!reached_outside(line) && !line.unit) {
            nothing.push_back(&line);
            allowed_nothing += line.allowed != nullptr ? 1U : 0U;
        }
        // A line without branches never gets here, because all_true holds for an empty list.
        if (reached_outside(line) && !all_true(line.branch_outside)) untaken.push_back(&line);
    }
    const auto marked = [](const CodeLine& line) {
        return (line.allowed != nullptr ? "* " : "") + line.text;
    };
    out += "\nLines only the unit tests reach: " + std::to_string(unit_only.size()) + " (* on " +
           "the allow-list)\n" + grouped_lines(unit_only, marked);
    out += "\nLines nothing reaches: " + std::to_string(nothing.size()) + ", " +
           std::to_string(allowed_nothing) + " of them on the allow-list (*)\n" +
           grouped_lines(nothing, marked);
    out += "\nLines the outside tests reach with a branch they never take: " +
           std::to_string(untaken.size()) + " (* on the allow-list)\n" +
           grouped_lines(untaken, [](const CodeLine& line) {
               return std::to_string(count_true(line.branch_outside)) + " of " +
                      std::to_string(line.branch_outside.size()) + " taken  " +
                      (line.allowed != nullptr ? "* " : "") + line.text;
           });

    const auto only = lines_only_each_run_reaches(report);
    std::string alone;
    std::size_t none_alone = 0;
    for (std::size_t i = 0; i < report.runs.size(); ++i) {
        // Unit runs have empty slots by design and would wrongly swell the number of runs that
        // reach no line alone.
        if (report.runs[i].kind == RunKind::unit) continue;
        if (only[i].empty()) {
            ++none_alone;
        } else {
            alone += "  " + report.runs[i].id + "  " + std::to_string(only[i].size()) + "\n";
        }
    }
    out += "\nRuns that reach lines no other outside run reaches (by-case.txt lists them):\n" +
           alone + "Runs that reach no line alone: " + std::to_string(none_alone) + "\n";
    if (!report.unmatched.empty()) {
        out += "\nAllow-list entries that match no line the outside tests miss:\n";
        for (const AllowEntry* entry : report.unmatched) {
            out += "  line " + std::to_string(entry->line) + ": " + entry->function + " | " +
                   entry->text + "\n";
        }
    }
    return out;
}

std::string by_run_text(const Report& report) {
    const auto only = lines_only_each_run_reaches(report);
    // Counts every line a run reaches, shared or not, next to the lines it alone reaches, so the
    // difference shows how far it overlaps with other runs.
    std::vector<std::size_t> reached(report.runs.size(), 0);
    for (const CodeLine& line : report.lines) {
        for (std::size_t index : line.outside_runs) reached[index]++;
    }
    std::string out;
    for (std::size_t i = 0; i < report.runs.size(); ++i) {
        const Run& run = report.runs[i];
        // Unit runs are skipped, as their reach is kept only as a flag on the line and not per
        // run.
        if (run.kind == RunKind::unit) continue;
        out += run.id + " (" + kind_word(run.kind) + ", " + run.status +
               (run.has_counters ? "" : ", no counters") + "): reaches " +
               std::to_string(reached[i]) + " lines, " + std::to_string(only[i].size()) +
               " that no other outside run reaches\n";
        out += grouped_lines(only[i], [](const CodeLine& line) { return line.text; });
    }
    return out;
}

std::string by_line_text(const Report& report) {
    std::string out;
    for (const CodeLine& line : report.lines) {
        // The number counts outside runs only; a line that just the unit tests reach reads "0 runs
        // and the unit tests:" with no ids after it.
        out += place(line) + "  " + std::to_string(line.outside_runs.size()) + " runs" +
               (line.unit ? " and the unit tests" : "") +
               (line.allowed != nullptr ? " (allow-list)" : "") + ":";
        for (std::size_t index : line.outside_runs) out += " " + report.runs[index].id;
        out += "\n";
    }
    return out;
}

nlohmann::json report_json(const Report& report) {
    const auto figure = [](const Figure& f) {
        return nlohmann::json{{"covered", f.covered}, {"total", f.total}, {"percent", f.percent()}};
    };
    nlohmann::json out;
    out["sources"] = report.sources;
    out["not_built"] = report.not_built;
    out["branches_left_out"] = {"throw", "unreachable"};
    // Unlike the text summary, "everything" is present even without unit tests, and then equals
    // "outside".
    out["figures"] = {
        {"outside",
         {{"lines", figure(report.outside_lines)}, {"branches", figure(report.outside_branches)}}},
        {"outside_with_allow_list",
         {{"lines", figure(report.allowed_lines)}, {"branches", figure(report.allowed_branches)}}},
        {"everything",
         {{"lines", figure(report.all_lines)}, {"branches", figure(report.all_branches)}}}};

    const auto only = lines_only_each_run_reaches(report);
    // Set to an array explicitly, so a report without runs gives [] and not null; the lists of
    // lines and unmatched entries do the same.
    out["runs"] = nlohmann::json::array();
    for (std::size_t i = 0; i < report.runs.size(); ++i) {
        const Run& run = report.runs[i];
        nlohmann::json only_lines = nlohmann::json::array();
        for (const CodeLine* line : only[i]) {
            // Only the place is stored; a reader finds the function and text under the same file
            // and line in "lines".
            only_lines.push_back({{"file", line->file}, {"line", line->line}});
        }
        out["runs"].push_back({{"id", run.id},
                               {"kind", kind_word(run.kind)},
                               {"status", run.status},
                               {"counters", run.has_counters},
                               {"only_it_reaches", std::move(only_lines)}});
    }
    out["lines"] = nlohmann::json::array();
    for (const CodeLine& line : report.lines) {
        nlohmann::json runs = nlohmann::json::array();
        // Indexes into report.runs become ids, so readers of the JSON do not depend on the order
        // of the runs.
        for (std::size_t index : line.outside_runs) runs.push_back(report.runs[index].id);
        // "allowed" holds the entry's reason, or null for a line without an entry. The branch
        // figures are the outside tests' own, without the credit an allowed line gets in the
        // totals.
        out["lines"].push_back(
            {{"file", line.file},
             {"line", line.line},
             {"function", line.function},
             {"text", line.text},
             {"runs", std::move(runs)},
             {"unit", line.unit},
             {"branches",
              {{"total", line.branch_outside.size()},
               {"taken_outside", count_true(line.branch_outside)}}},
             {"allowed", line.allowed != nullptr ? nlohmann::json(line.allowed->reason)
                                                 : nlohmann::json(nullptr)}});
    }
    out["allow_list_unmatched"] = nlohmann::json::array();
    for (const AllowEntry* entry : report.unmatched) {
        out["allow_list_unmatched"].push_back(
            {{"line", entry->line}, {"function", entry->function}, {"text", entry->text}});
    }
    return out;
}

}  // namespace coverage
