// What cases as files cost: one process loading 1,000 case files (target: under 50 ms), and a
// case beside the C++ check that does the same (target: at most 1.1x), medians of interleaved
// rounds. Prints each figure and its verdict.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "case_discovery.h"
#include "case_file.h"
#include "case_runner.h"
#include "check_registry.h"
#include "platform.h"
#include "rounds.h"

namespace {

// A case as large as the picker's: arguments, a working directory, fixtures, a registry and
// every kind of expectation.
std::string typical_case(int n) {
    return "# case " + std::to_string(n) + R"(
args = ["live", "pick-spec", "--resolve", "doyle"]
cwd = "repo"
env = { TZ = "UTC" }

[files]
".qel/psyches/tracked/testid.md" = "test context"

[registry]
last_used = "doyle"
agents = [{ id = "doyle", last_active = "3h" }, { id = "todlando", last_active = "1d" }]

[expect]
status = 0
stdout = "{\"kind\":\"resolve\",\"id\":\"doyle\"}\n"
stderr = ""
json = '{"kind": "resolve", "id": "doyle"}'
json_absent = ["/error"]
files = { ".qel/psyches/tracked/testid.md" = "test context" }
)";
}

const golden_live::CheckDescriptor& check_named(std::string_view name) {
    for (const auto& check : golden_live::check_registry())
        if (check.name == name) return check;
    std::fprintf(stderr, "no check %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
}

}  // namespace

int main() {
    using namespace golden_live;
    std::string error;
    const auto made = make_temp_directory("cases_bench", error);
    if (!made) {
        std::fprintf(stderr, "cannot make a directory: %s\n", error.c_str());
        return 2;
    }
    const std::filesystem::path directory = *made;
    for (int n = 0; n < 1000; ++n) {
        const auto sub = directory / ("group" + std::to_string(n % 10));
        std::filesystem::create_directories(sub);
        (void)write_whole_file(sub / ("case_" + std::to_string(n) + ".toml"), typical_case(n));
    }

    std::vector<double> loads;
    for (int round = 0; round < 9; ++round) {
        std::size_t read = 0;
        loads.push_back(bench::elapsed<std::milli>([&] {
            for (const auto& file : discover_case_files(directory))
                if (std::holds_alternative<CaseFile>(read_case(file.path))) ++read;
        }));
        if (read != 1000) {
            std::fprintf(stderr, "read %zu of 1000 case files\n", read);
            return 1;
        }
    }
    (void)remove_tree(directory);
    const double load = bench::median(loads);
    std::printf("load 1,000 case files: %.1f ms (target < 50 ms): %s\n", load,
                load < 50 ? "met" : "missed");

    // The check golden_list_psyches_empty and the case that does the same.
    const CheckDescriptor& check = check_named("golden_list_psyches_empty");
    CaseFile same;
    same.path = "list_psyches_empty.toml";
    same.args = {"live", "list-psyches"};
    same.stdout_text = ExpectedText{"", "expect.stdout"};
    same.stderr_text = ExpectedText{"No psyche agents.\n", "expect.stderr"};
    std::vector<double> ratios;
    std::vector<double> check_times;
    std::vector<double> case_times;
    for (int round = 0; round < 41; ++round) {
        const double c = bench::elapsed<std::milli>([&] { run_check_body(check); });
        const double k = bench::elapsed<std::milli>([&] { run_case(same); });
        check_times.push_back(c);
        case_times.push_back(k);
        ratios.push_back(k / c);
    }
    const double ratio = bench::median(ratios);
    std::printf("a case / the same check: %.3f (%.2f ms / %.2f ms; target <= 1.1): %s\n", ratio,
                bench::median(case_times), bench::median(check_times),
                ratio <= 1.1 ? "met" : "missed");
    return 0;
}
