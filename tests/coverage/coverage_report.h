// Coverage of the tool by run: which checks, cases and transcripts reach each line, what only
// one of them reaches, what only the unit tests or nothing reach, and the gate.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "allow_list.h"
#include "coverage_data.h"

namespace coverage {

enum class RunKind { check, case_file, transcript, unit };

/// One start of a suite (one check, case or transcript) or of the unit tests.
struct Run {
    std::string id;  ///< GoogleTest's full name, e.g. golden_cases.fork_copies_context
    RunKind kind = RunKind::case_file;
    std::string status;  ///< passed, failed or timed-out
    bool has_counters = false;
    RunCounts counts;
};

/// "check", "case", "transcript" or "unit"; throws std::invalid_argument on anything else.
RunKind run_kind_from(const std::string& word);

struct Figure {
    std::size_t covered = 0;
    std::size_t total = 0;
    [[nodiscard]] double percent() const;
};

/// A line that gcov counts, and who reaches it.
struct CodeLine {
    std::string file;
    int line = 0;
    std::string function;                   ///< short name, "" outside every function
    std::string text;                       ///< the source line, normalized_source
    std::vector<std::size_t> outside_runs;  ///< indices into Report::runs, in run order
    bool unit = false;                      ///< the unit tests reach it
    bool outside_code = false;              ///< counted in the outside tests' figures
    std::vector<bool> branch_outside;       ///< per branch: the outside tests take it
    const AllowEntry* allowed = nullptr;    ///< set when the outside tests miss part of it
};

/// Lines point into its allow-list: moved, never copied.
struct Report {
    Report() = default;
    Report(Report&&) = default;
    Report& operator=(Report&&) = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    std::string sources;  ///< the folder whose files count, relative to the root, e.g. src/vantle/
    std::vector<Run> runs;
    std::vector<CodeLine> lines;  ///< sorted by file, then line
    std::vector<AllowEntry> allow_list;
    std::vector<const AllowEntry*> unmatched;  ///< entries naming no line the tests miss
    std::vector<std::string> not_built;        ///< source files of `sources` with no counts
    bool has_everything = false;               ///< the unit tests ran too
    Figure outside_lines, outside_branches;
    Figure allowed_lines, allowed_branches;  ///< the outside tests', the allow-list counted
    Figure all_lines, all_branches;          ///< outside and unit tests together
};

/// The counts of one group of runs merged before gcov read them, so that every branch gcov
/// marks as taken only by an exception is left out wherever any run of the group went.
struct GroupCounts {
    RunCounts outside;                    ///< the checks, cases and transcripts
    std::optional<RunCounts> everything;  ///< the unit tests too, when they ran
};

/// The report on the files under `sources`: who reaches a line from `runs` (each run's own
/// counts), the figures and branches from `groups`. `source_texts` maps each file to its text
/// (for function names and source lines); `source_files` lists the folder's files.
Report build_report(std::vector<Run> runs, const GroupCounts& groups, const std::string& sources,
                    const std::map<std::string, std::string>& source_texts,
                    const std::vector<std::string>& source_files,
                    std::vector<AllowEntry> allow_list);

/// What fails the gate: no counted line at all, a figure below the threshold, an allow-list
/// entry that matches no line the outside tests miss, more than max_allow_entries entries.
/// Empty: it passes.
std::vector<std::string> gate_failures(const Report& report, const Threshold& threshold);

/// The figures, the runs without counters, the lines only unit tests and nothing reach.
std::string summary_text(const Report& report, const Threshold* threshold);
/// Each run with the lines only it reaches.
std::string by_run_text(const Report& report);
/// Each line with the runs that reach it.
std::string by_line_text(const Report& report);
/// All of it for other tools.
nlohmann::json report_json(const Report& report);

}  // namespace coverage
