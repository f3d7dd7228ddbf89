// coverage_report: merges the per-run gcovr reports scripts/coverage writes into the coverage
// of the tool by check, case and transcript, and judges it against the threshold.
//
//   coverage_report --root DIR --sources PREFIX --runs DIR --out DIR
//                   [--allow-list FILE] [--threshold FILE] [--check]
//
// DIR of --runs holds runs.tsv (one run a line: id, kind, status, tab-separated), for each
// run that wrote counters <id>/coverage.json, and the merged counts of the outside tests,
// outside.json, and of every run, everything.json (when the unit tests ran). Writes summary.txt,
// by-case.txt, by-line.txt and by-case.json into --out and prints the summary. Exit status: 0, or 1
// when --check finds the gate failing, 2 on bad input.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "allow_list.h"
#include "coverage_data.h"
#include "coverage_report.h"
#include "source_functions.h"

namespace {

namespace fs = std::filesystem;
using namespace coverage;

// The parsed command line. An empty path or string means the option was not given, and the two
// optionals stay unset so that run() can tell a missing file argument from a present one.
struct Options {
    fs::path root;
    std::string sources;
    fs::path runs;
    fs::path out;
    std::optional<fs::path> allow_list;
    std::optional<fs::path> threshold;
    bool check = false;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the word after the current option and moves the loop's own i past it, so the loop
        // never sees the value as an option. With "--out build", i goes from "--out" to "build"
        // and the loop's ++i then lands on the next option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(word + " needs a value");
            return argv[++i];
        };
        if (word == "--root") {
            options.root = value();
        } else if (word == "--sources") {
            options.sources = value();
        } else if (word == "--runs") {
            options.runs = value();
        } else if (word == "--out") {
            options.out = value();
        } else if (word == "--allow-list") {
            options.allow_list = value();
        } else if (word == "--threshold") {
            options.threshold = value();
        } else if (word == "--check") {
            options.check = true;
        } else {
            throw std::runtime_error("unknown argument '" + word + "'");
        }
    }
    // Emptiness is the only sign of a missing option, so an explicitly empty value such as --out
    // "" is refused here too.
    if (options.root.empty() || options.sources.empty() || options.runs.empty() ||
        options.out.empty()) {
        throw std::runtime_error("--root, --sources, --runs and --out are needed");
    }
    // run() returns 0 before it judges anything when there is no threshold, so --check alone would
    // pass whatever the coverage.
    if (options.check && !options.threshold) throw std::runtime_error("--check needs --threshold");
    return options;
}

// Builds one Run per line of the table and keeps the table's order, which matters because
// CodeLine::outside_runs refers to runs by index. A malformed line throws, so no run is dropped
// silently.
std::vector<Run> read_runs(const fs::path& runs_dir) {
    std::vector<Run> runs;
    const fs::path table = runs_dir / "runs.tsv";
    for (const std::string& line : split_lines(read_text_file(table))) {
        const auto tab1 = line.find('\t');
        // If the first tab is missing, tab1 is npos and tab1 + 1 wraps to 0. The search then
        // starts at the front, finds no tab either, and the test below catches both cases.
        const auto tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) {
            throw std::runtime_error(table.string() +
                                     ": expected 'id<TAB>kind<TAB>status': " + line);
        }
        Run run;
        run.id = line.substr(0, tab1);
        run.kind = run_kind_from(line.substr(tab1 + 1, tab2 - tab1 - 1));
        run.status = line.substr(tab2 + 1);
        const fs::path counts = runs_dir / run.id / "coverage.json";
        // The presence of the file alone decides this, not the status: a failed or timed-out run
        // that left counters still counts, and a passed one without them stays listed with empty
        // counts.
        run.has_counters = fs::exists(counts);
        if (run.has_counters) run.counts = read_gcovr_json(counts);
        runs.push_back(std::move(run));
    }
    return runs;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing before the test brings out errors that the buffer would hide until the destructor,
    // where they would be lost. A failed open leaves the stream in a failed state and is reported
    // here as well.
    if (!out.flush()) throw std::runtime_error(path.string() + ": cannot write");
}

int run(const Options& options) {
    std::vector<Run> runs = read_runs(options.runs);

    std::vector<std::string> source_files;
    const fs::path folder = options.root / options.sources;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                // Relative to the root and with forward slashes on every platform, the form that
                // --sources and the files named in the counts have to share to be compared as
                // strings.
                source_files.push_back(
                    entry.path().lexically_relative(options.root).generic_string());
            }
        }
        // Directory iteration has no specified order; sorting keeps the reports the same from one
        // machine to the next.
        std::sort(source_files.begin(), source_files.end());
    }
    std::vector<AllowEntry> allow_list;
    if (options.allow_list) {
        allow_list =
            parse_allow_list(read_text_file(*options.allow_list), options.allow_list->string());
    }
    std::optional<Threshold> threshold;
    if (options.threshold) {
        threshold =
            parse_threshold(read_text_file(*options.threshold), options.threshold->string());
    }

    // Without outside.json the outside counts stay empty rather than raising an error here.
    GroupCounts groups;
    if (fs::exists(options.runs / "outside.json")) {
        groups.outside = read_gcovr_json(options.runs / "outside.json");
    }
    if (fs::exists(options.runs / "everything.json")) {
        groups.everything = read_gcovr_json(options.runs / "everything.json");
    }
    // The text is read once per file, for files under --sources that either group counts. The
    // everything group can name files that no outside run touched, so both groups are walked; the
    // null pointer stands for a group that was not given.
    std::map<std::string, std::string> source_texts;
    for (const RunCounts* group :
         {&groups.outside, groups.everything ? &*groups.everything : nullptr}) {
        if (group == nullptr) continue;
        for (const auto& [file, counts] : *group) {
            if (file.starts_with(options.sources) && !source_texts.contains(file)) {
                source_texts[file] = read_text_file(options.root / file);
            }
        }
    }
    // The report takes over the allow-list because its lines hold pointers to the entries. Both
    // moved-from vectors are not used again below.
    const Report report = build_report(std::move(runs), groups, options.sources, source_texts,
                                       source_files, std::move(allow_list));
    const std::string summary = summary_text(report, threshold ? &*threshold : nullptr);
    // All input has been read and parsed by now, so bad input ends the program before any output
    // file is replaced. The files are also written before the gate is judged, so a failing gate
    // still leaves its evidence.
    fs::create_directories(options.out);
    write_file(options.out / "summary.txt", summary);
    write_file(options.out / "by-case.txt", by_run_text(report));
    write_file(options.out / "by-line.txt", by_line_text(report));
    write_file(options.out / "by-case.json", report_json(report).dump(1) + "\n");
    std::cout << summary;

    if (!threshold) return 0;
    const auto failures = gate_failures(report, *threshold);
    std::cout << "\nCoverage gate (" << options.threshold->string()
              << "): " << (failures.empty() ? "holds" : "fails") << "\n";
    for (const std::string& failure : failures) std::cout << "  " << failure << "\n";
    // The verdict is printed with or without --check; only --check turns a failure into exit
    // status 1.
    return options.check && !failures.empty() ? 1 : 0;
}

}  // namespace

// Argument parsing sits inside the try as well, so a wrong option, an unreadable file and
// malformed JSON all end in status 2, distinct from a failing gate.
int main(int argc, char** argv) {
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "coverage_report: " << error.what() << "\n";
        return 2;
    }
}
