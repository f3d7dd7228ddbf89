// golden_bless: runs each golden case the way its check runs it (same table, same fixtures, same
// working directory), shows what the tool printed and how it differs from the golden files, and
// writes them only with --write. Then the same for the case files and the console transcripts:
// their unmet stdout, stderr and output expectations are rewritten from the tool's runs,
// keeping the elisions that still match and everything else in the file; what cannot be
// rewritten that way (a status, JSON, a file, a string it cannot place) is listed, untouched.
// Never part of the suites, which only read what they expect.
//
//   golden_bless [--write] [--golden-dir DIR] [CASE...]
//
// A CASE is a golden case's name, a case file (.toml), a Markdown file (.md) or a folder of
// them; without any, every golden case, case file and transcript is blessed.
// Exit status: 0 no differences (or written), 1 differences shown and not written, a case that
// could not run, or an expectation left unmet; 2 usage error or --write refused (CI=true:
// expectations change by a person's decision, never in CI).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "case_bless.h"
#include "case_discovery.h"
#include "check_failure.h"
#include "failure_trace.h"
#include "fixture_files.h"
#include "golden.h"
#include "golden_table.h"
#include "line_diff.h"
#include "platform.h"
#include "sandbox_home.h"
#include "text.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace golden_live;

struct Options {
    bool write = false;
    fs::path golden_dir = golden_live::golden_dir();
    std::vector<const GoldenCase*> cases;
    std::vector<fs::path> case_files;  ///< .toml cases and .md transcripts
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "golden_bless: " << problem
              << "\nusage: golden_bless [--write] [--golden-dir DIR] [CASE...]\ncases:";
    for (const GoldenCase& golden : golden_table()) std::cerr << " " << golden.name;
    std::cerr << "\n";
    std::exit(2);
}

// A case file, a Markdown file or a folder of them, rather than a golden case's name.
bool names_cases(std::string_view argument) {
    std::error_code ignored;
    return argument.ends_with(".toml") || argument.ends_with(".md") ||
           fs::is_directory(path_from_text(argument), ignored);
}

Options parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--write") {
            options.write = true;
        } else if (argument == "--golden-dir") {
            if (++i == argc) usage("--golden-dir needs a directory");
            options.golden_dir = path_from_text(argv[i]);
        } else if (argument == "-h" || argument == "--help") {
            usage("runs the golden cases and shows how the golden files differ");
        } else if (names_cases(argument)) {
            named.emplace_back(argument);
        } else {
            const GoldenCase* found = nullptr;
            for (const GoldenCase& golden : golden_table()) {
                if (golden.name == argument) found = &golden;
            }
            if (found == nullptr) usage("unknown argument or case '" + std::string(argument) + "'");
            options.cases.push_back(found);
        }
    }
    const fs::path root = path_from_text(build_settings::project_root());
    if (!named.empty()) {
        const NamedFiles files = discover_named(named, root / "tests" / "cases", root);
        if (!files.errors.empty()) usage(files.errors.front());
        for (const auto& file : files.cases) options.case_files.push_back(file.path);
        for (const auto& file : files.transcripts) options.case_files.push_back(file.path);
    }
    if (options.cases.empty() && options.case_files.empty()) {
        for (const GoldenCase& golden : golden_table()) options.cases.push_back(&golden);
        for (const auto& file : discover_case_files(root / "tests" / "cases"))
            options.case_files.push_back(file.path);
        for (const auto& file : discover_transcripts(root)) options.case_files.push_back(file.path);
    }
    return options;
}

/// A golden file as the tool's run would have it, and what is stored now.
struct GoldenFile {
    fs::path path;
    std::string wanted;
    std::string stored = {};
    bool readable = false;
};

// Runs one case and returns its golden files as the tool's run would have them; prints what the
// tool wrote to stderr, which no golden file holds.
std::vector<GoldenFile> bless_golden_case(const GoldenCase& golden, const fs::path& golden_dir) {
    const SandboxHome home = setup_home();
    const Command command = golden_case_command(golden, home);
    const ToolRun run(command, golden.run_failure_message);
    std::cout << golden.name << ": " << describe_ending(run.result()) << "\n  "
              << show_stream("stderr", run.result().stderr_bytes.view()) << "\n";
    std::vector<GoldenFile> files;
    files.push_back({golden_dir / (std::string(golden.name) + ".exitcode"),
                     std::to_string(run.exit_code()) + "\n"});
    if (golden.golden_stdout) {
        files.push_back(
            {golden_dir / (std::string(golden.name) + ".stdout"), std::string(run.stdout_bytes())});
    }
    for (GoldenFile& file : files) {
        FileRead read = read_file(file.path);
        file.readable = read.error.empty();
        file.stored = std::move(read.bytes);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (options.write && environment_variable("CI").value_or("") == "true") {
        std::cerr
            << "golden_bless: refusing --write when CI=true; golden files are blessed by hand\n";
        return 2;
    }
    std::error_code missing;
    if (!fs::is_directory(options.golden_dir, missing)) {
        std::cerr << "golden_bless: no golden directory '" << path_text(options.golden_dir)
                  << "'\n";
        return 2;
    }
    std::cout << "tool: " << tool_binary() << "\n";
    std::vector<GoldenFile> changed;
    bool failed = false;
    for (const GoldenCase* golden : options.cases) {
        try {
            for (GoldenFile& file : bless_golden_case(*golden, options.golden_dir)) {
                if (file.readable && file.stored == file.wanted) continue;
                std::cout << (file.readable
                                  ? unified_diff(file.stored, file.wanted,
                                                 "stored " + path_text(file.path), "tool's run")
                                  : "--- " + path_text(file.path) +
                                        ": not stored yet; the tool gives " +
                                        quoted_text(file.wanted))
                          << "\n";
                changed.push_back(std::move(file));
            }
        } catch (const CheckStop& stop) {
            std::cerr << "golden_bless: " << golden->name << ": " << stop.what() << "\n";
            failed = true;
        }
    }
    for (const fs::path& path : options.case_files) {
        const bool markdown = path_text(path).ends_with(".md");
        BlessOutcome outcome = markdown ? bless_transcript_file(path) : bless_case_file(path);
        for (const std::string& refused : outcome.refused) {
            std::cerr << "golden_bless: " << refused << "\n";
            failed = true;
        }
        for (RewrittenFile& file : outcome.rewrites) {
            std::cout << unified_diff(file.stored, file.wanted, "stored " + path_text(file.path),
                                      "blessed from the tool's run")
                      << "\n";
            changed.push_back({file.path, std::move(file.wanted), std::move(file.stored), true});
        }
    }
    if (changed.empty()) {
        std::cout << "golden_bless: no differences"
                  << (options.cases.empty() ? "" : " in " + path_text(options.golden_dir))
                  << (options.cases.empty() || options.case_files.empty() ? "" : " or")
                  << (options.case_files.empty() ? "" : " in the cases and transcripts") << "\n";
        return failed ? 1 : 0;
    }
    std::string names;
    for (const GoldenFile& file : changed) {
        const bool golden = file.path.parent_path() == options.golden_dir;
        names += " " + path_text(golden ? file.path.filename() : file.path);
    }
    if (!options.write) {
        std::cerr << "golden_bless: " << changed.size() << " file(s) differ:" << names
                  << "; run with --write to store them\n";
        return 1;
    }
    for (const GoldenFile& file : changed) {
        if (const std::string error = write_whole_file(file.path, file.wanted); !error.empty()) {
            std::cerr << "golden_bless: cannot write " << path_text(file.path) << ": " << error
                      << "\n";
            return 1;
        }
    }
    std::cout << "golden_bless: wrote" << names << "\n";
    return failed ? 1 : 0;
}
