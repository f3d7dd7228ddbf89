// golden_cases: runs the case files under tests/cases and the console transcripts of the docs,
// or the case files, Markdown files and folders named:
//   golden_cases [GoogleTest flags] [-j N] [--watch] [--verbose] [PATH...]
// with --watch, again at each change to them or to the tool; --help says it all.
#include "build_settings.h"
#include "case_registry.h"
#include "case_watch.h"
#include "platform.h"

int main(int argc, char** argv) {
    const auto root = golden_live::path_from_text(golden_live::build_settings::project_root());
    if (golden_live::asks_for_help(argc, argv)) return golden_live::show_case_help(argc, argv);
    if (golden_live::asks_for_watch(argc, argv))
        return golden_live::watch_case_suites(root / "tests" / "cases", root, argc, argv);
    return golden_live::run_case_suites(root / "tests" / "cases", root, argc, argv);
}
