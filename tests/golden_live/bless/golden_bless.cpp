// golden_bless, the program: runs each golden case the way its check runs it (same table, same
// fixtures, same working directory), shows what the tool printed and how it differs from the golden
// files, and writes them only with --write. Then the same for the case files and the console
// transcripts: the engine's write mode runs each and rewrites its unmet stdout, stderr and output
// expectations from the tool's run,
// keeping the elisions that still match and everything else in the file; what cannot be
// rewritten that way (a status, JSON, a file, a string it cannot place) is listed, untouched.
// Never part of the suites, which only read what they expect.
//
//   golden_bless [--write | --review] [--golden-dir DIR] [CASE...]
//
// A CASE is a golden case's name, a case file (.toml), a Markdown file (.md) or a folder of
// them; without any, every golden case, case file and transcript is blessed.
//
// --review runs everything first, then shows the differences one at a time, in the order they
// were found (a golden file, a case's stdout or stderr, a transcript command's output), each
// with where it is and its diff, and asks for one key, no Enter: `a` accept, `r` reject (keep
// what is written), `s` skip, `A` accept this one and every one left, `q` quit (what was
// accepted is written, the rest untouched). Another key asks again and Enter is passed over; the
// end of input (Ctrl-D) counts as `q`, and Ctrl-C ends it writing nothing. Then it writes each
// accepted change as --write writes it, a file changed only where its accepted differences are,
// and ends with how many were accepted, rejected, skipped and left. It needs a terminal on
// stdin: without one it refuses before running anything.
//
// Exit status: 0 no differences, or all written (with --review: all accepted and written); 1
// differences shown and not written (with --review: one rejected, skipped or left), a case that
// could not run, an expectation left unmet or a file that could not be written; 2 usage error,
// --review without a terminal, or --write or --review refused (CI=true: expectations change by a
// person's decision, never in CI).
#include "golden_bless.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "case_discovery.h"
#include "case_format.h"
#include "check_failure.h"
#include "failure_trace.h"
#include "fixture_files.h"
#include "golden.h"
#include "golden_table.h"
#include "line_diff.h"
#include "platform.h"
#include "review.h"
#include "terminal.h"
#include "text.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace golden_live;

struct Options {
    bool write = false;
    bool review = false;
    fs::path golden_dir = golden_live::golden_dir();
    std::vector<const GoldenCase*> cases;
    std::vector<fs::path> case_files;  ///< .toml cases and .md transcripts
};

constexpr const char* bless_usage =
    "usage: golden_bless [--write | --review] [--golden-dir DIR] [CASE...]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "golden_bless: " << problem << "\n" << bless_usage;
    std::exit(2);
}

// Everything golden_bless takes, on stdout.
[[noreturn]] void help() {
    std::cout
        << bless_usage
        << "Runs the golden cases, the case files and the console transcripts, and shows how\n"
           "what the tool prints differs from what they hold; writes nothing unless asked.\n"
           "\n"
           "CASE...           a golden case's name, a case file (.toml), a Markdown file (.md)\n"
           "                  or a folder of them (default: every golden case, case file\n"
           "                  under tests/cases and transcript)\n"
           "  golden cases:";
    for (const GoldenCase& golden : golden_table()) std::cout << " " << golden.name;
    std::cout
        << "\n"
           "--write           write every difference into its file (default: show them)\n"
           "--review          show each difference and ask, one key and no Enter: a accept,\n"
           "                  r reject, s skip, A accept it and every one left, q quit (the\n"
           "                  accepted are written); Ctrl-D is q, Ctrl-C writes nothing;\n"
           "                  needs a terminal on stdin\n"
           "--golden-dir DIR  the golden files' folder (default: "
        << path_text(golden_dir())
        << ")\n"
           "-h, --help        this help\n"
           "\n"
           "settings, from the environment:\n"
           "  VANTLE_BINARY=<path>     the tool to run (default: "
        << tool_binary()
        << ")\n"
           "  GOLDEN_LIVE_TIMEOUT=<s>  each tool run's time limit in seconds (default: none)\n"
           "  CI=true                  --write and --review are refused\n"
           "  TMPDIR=<folder>          where sandbox homes are made (default: the system's)\n"
           "\n"
           "Exit status: 0 no differences or all written, 1 differences left or a case that\n"
           "cannot run, 2 a wrong option, --review without a terminal, or CI=true.\n";
    std::cout.flush();
    std::exit(0);
}

// A case file, a Markdown file or a folder of them, rather than a golden case's name.
bool names_cases(std::string_view argument) {
    std::error_code ignored;
    return format_of(path_from_text(argument)) != nullptr ||
           fs::is_directory(path_from_text(argument), ignored);
}

Options parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--write") {
            options.write = true;
        } else if (argument == "--review") {
            options.review = true;
        } else if (argument == "--golden-dir") {
            if (++i == argc) usage("--golden-dir needs a directory");
            options.golden_dir = path_from_text(argv[i]);
        } else if (argument == "-h" || argument == "--help") {
            help();
        } else if (names_cases(argument)) {
            named.emplace_back(argument);
        } else {
            const GoldenCase* found = nullptr;
            for (const GoldenCase& golden : golden_table()) {
                if (golden.name == argument) found = &golden;
            }
            if (found == nullptr)
                usage(argument.starts_with("-")
                          ? "no such option: " + std::string(argument) +
                                " (golden_bless --help lists them)"
                          : "'" + std::string(argument) +
                                "' is no golden case, case file, Markdown file or folder");
            options.cases.push_back(found);
        }
    }
    if (options.write && options.review)
        usage("--review and --write go apart: --review writes what is accepted, --write all");
    const fs::path root = path_from_text(build_settings::project_root());
    if (!named.empty()) {
        const NamedFiles files = discover_named(named, root / "tests" / "cases", root);
        if (!files.errors.empty()) usage(files.errors.front());
        for (const auto& file : files.files) options.case_files.push_back(file.path);
    }
    if (options.cases.empty() && options.case_files.empty()) {
        for (const GoldenCase& golden : golden_table()) options.cases.push_back(&golden);
        for (const CaseFormat& format : case_formats())
            for (const auto& file : discover_files(format, root / "tests" / "cases", root))
                options.case_files.push_back(file.path);
    }
    return options;
}

/// A golden file as the tool's run would have it, and what is stored now.
struct GoldenFile {
    fs::path path;
    std::string where;
    std::string wanted;
    std::string stored = {};
    bool readable = false;
};

// Runs one golden case as its check runs it and returns its golden files as the tool's run
// would have them; prints what the tool wrote to stderr, which no golden file holds.
std::vector<GoldenFile> bless_golden_case(const GoldenCase& golden, const fs::path& golden_dir) {
    const GoldenRun run = run_golden_case(golden);
    std::cout << golden.name << ": " << run.ending << "\n  "
              << show_stream("stderr", run.stderr_bytes) << "\n";
    const std::string name(golden.name);
    std::vector<GoldenFile> files;
    const fs::path exit_code = golden_dir / (name + ".exitcode");
    files.push_back({exit_code, path_text(exit_code) + ": the exit code of " + name,
                     std::to_string(run.exit_code) + "\n"});
    if (golden.golden_stdout) {
        const fs::path out = golden_dir / (name + ".stdout");
        files.push_back({out, path_text(out) + ": the stdout of " + name, run.stdout_bytes});
    }
    for (GoldenFile& file : files) {
        FileRead read = read_file(file.path);
        file.readable = read.error.empty();
        file.stored = std::move(read.bytes);
    }
    return files;
}

/// A file the tool's runs would change, and how its diff is shown.
struct Changed {
    RewrittenFile file;
    std::string_view new_side;  ///< the diff's label of the text blessing gives
    bool stored = true;         ///< false: a golden file not stored yet
};

std::string shown_diff(const Changed& changed, std::string_view wanted) {
    const std::string path = path_text(changed.file.path);
    if (!changed.stored)
        return "--- " + path + ": not stored yet; the tool gives " + quoted_text(wanted);
    return unified_diff(changed.file.stored, wanted, "stored " + path, changed.new_side);
}

// The files' names as golden_bless reports them: a golden file by its name alone.
std::string names_of(const std::vector<fs::path>& paths, const fs::path& golden_dir) {
    std::string names;
    for (const fs::path& path : paths)
        names += " " + path_text(path.parent_path() == golden_dir ? path.filename() : path);
    return names;
}

// --review: each change of `changed` asked about on the terminal, the accepted ones written.
int review(const std::vector<Changed>& changed, bool failed, const fs::path& golden_dir) {
    std::vector<RewrittenFile> files;
    std::vector<Difference> differences;
    for (const Changed& entry : changed) {
        const RewrittenFile& file = entry.file;
        for (std::size_t k = 0; k < file.changes.size(); ++k) {
            std::vector<bool> only(file.changes.size());
            only[k] = true;
            differences.push_back(
                {files.size(), k, file.changes[k].where, shown_diff(entry, text_with(file, only))});
        }
        files.push_back(file);
    }
    std::cout << "golden_bless: " << differences.size() << " difference(s) to review\n";
    std::vector<Verdict> verdicts;
    {
        TerminalKeys keys;
        const KeySource source{[&keys] { keys.drop_pressed(); },
                               [&keys] { return keys.next_key(); }};
        verdicts = review_differences(differences, source, std::cout);
    }
    std::vector<fs::path> written;
    for (const auto& [path, text] : accepted_texts(files, differences, verdicts)) {
        const bool removes = std::any_of(files.begin(), files.end(), [&, p = path](const auto& f) {
            return f.path == p && f.removes;
        });
        if (const std::string error = store_blessed(path, text, removes); !error.empty()) {
            std::cerr << "golden_bless: cannot write " << path_text(path) << ": " << error << "\n";
            failed = true;
        } else {
            written.push_back(path);
        }
    }
    if (!written.empty())
        std::cout << "golden_bless: wrote" << names_of(written, golden_dir) << "\n";
    std::cout << "golden_bless: " << review_summary(verdicts) << "\n";
    const bool all_accepted = std::all_of(verdicts.begin(), verdicts.end(),
                                          [](Verdict v) { return v == Verdict::accepted; });
    return failed || !all_accepted ? 1 : 0;
}

}  // namespace

namespace golden_live {

std::string store_blessed(const fs::path& path, std::string_view text, bool removes) {
    std::error_code error;
    if (removes) {
        fs::remove(path, error);
        return error ? error.message() : std::string();
    }
    if (path.has_parent_path() && !fs::is_directory(path.parent_path(), error)) {
        fs::create_directories(path.parent_path(), error);
        if (error) return error.message();
    }
    return write_whole_file(path, text);
}

int run_golden_bless(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if ((options.write || options.review) && environment_variable("CI").value_or("") == "true") {
        std::cerr << "golden_bless: refusing " << (options.write ? "--write" : "--review")
                  << " when CI=true; golden files are blessed by hand\n";
        return 2;
    }
    if (options.review && !stdin_is_terminal()) {
        std::cerr << "golden_bless: --review asks on a terminal, and stdin is not one; run it "
                     "from a terminal, or use --write to store every difference unasked\n";
        return 2;
    }
    std::error_code missing;
    if (!fs::is_directory(options.golden_dir, missing)) {
        std::cerr << "golden_bless: no golden directory '" << path_text(options.golden_dir)
                  << "'\n";
        return 2;
    }
    std::cout << "tool: " << tool_binary() << "\n";
    std::vector<Changed> changed;
    bool failed = false;
    for (const GoldenCase* golden : options.cases) {
        try {
            for (GoldenFile& file : bless_golden_case(*golden, options.golden_dir)) {
                if (file.readable && file.stored == file.wanted) continue;
                BlessChange change{std::move(file.where), 0, file.stored.size(), file.wanted};
                changed.push_back({{file.path,
                                    std::move(file.stored),
                                    std::move(file.wanted),
                                    {std::move(change)}},
                                   "tool's run",
                                   file.readable});
                // A review shows each difference when it asks about it.
                if (!options.review)
                    std::cout << shown_diff(changed.back(), changed.back().file.wanted) << "\n";
            }
        } catch (const CheckStop& stop) {
            std::cerr << "golden_bless: " << golden->name << ": " << stop.what() << "\n";
            failed = true;
        }
    }
    for (const fs::path& path : options.case_files) {
        BlessOutcome outcome = bless_file(path);
        for (const std::string& refused : outcome.refused) {
            std::cerr << "golden_bless: " << refused << "\n";
            failed = true;
        }
        for (RewrittenFile& file : outcome.rewrites) {
            changed.push_back({std::move(file), "blessed from the tool's run"});
            if (!options.review)
                std::cout << shown_diff(changed.back(), changed.back().file.wanted) << "\n";
        }
    }
    if (changed.empty()) {
        std::cout << "golden_bless: no differences"
                  << (options.cases.empty() ? "" : " in " + path_text(options.golden_dir))
                  << (options.cases.empty() || options.case_files.empty() ? "" : " or")
                  << (options.case_files.empty() ? "" : " in the cases and transcripts") << "\n";
        return failed ? 1 : 0;
    }
    if (options.review) return review(changed, failed, options.golden_dir);
    std::vector<fs::path> paths;
    for (const Changed& entry : changed) paths.push_back(entry.file.path);
    const std::string names = names_of(paths, options.golden_dir);
    if (!options.write) {
        std::cerr << "golden_bless: " << changed.size() << " file(s) differ:" << names
                  << "; run with --write or --review to store them\n";
        return 1;
    }
    for (const Changed& entry : changed) {
        const RewrittenFile& file = entry.file;
        if (const std::string error = store_blessed(file.path, file.wanted, file.removes);
            !error.empty()) {
            std::cerr << "golden_bless: cannot write " << path_text(file.path) << ": " << error
                      << "\n";
            return 1;
        }
    }
    std::cout << "golden_bless: wrote" << names << "\n";
    return failed ? 1 : 0;
}

}  // namespace golden_live
