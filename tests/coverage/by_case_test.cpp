// scripts/coverage's runs by case on a fixture project of three case files and a transcript: a
// line only one case reaches is named for that case, and once the case is gone the next report
// has the line unreached; a case the time limit kills is named as one without counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "coverage_data.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ByCase : public ::testing::Test {
  protected:
    const fs::path project = FIXTURE_PROJECT;  // where the fixture's golden_cases looks
    const fs::path out = fs::path(TEST_OUTPUT) / "by_case_test";

    void SetUp() override {
        golden_live::remove_tree(project);
        golden_live::remove_tree(out);
        fs::create_directories(project);
        fs::copy(FIXTURE_SOURCE, project, fs::copy_options::recursive);
    }
    void TearDown() override {
        golden_live::remove_tree(project);
        if (!HasFailure()) golden_live::remove_tree(out);
    }

    /// Runs scripts/coverage on the fixture's cases alone; its by-case.json.
    json coverage_report(const std::string& name) {
        golden_live::Command command;
        command.program = COVERAGE_SCRIPT;
        command.arguments = {"--no-build", "--cases", FIXTURE_CASES, "--checks",           "none",
                             "--unit",     "none",    "--out",       (out / name).string()};
        // Long enough for the fixture's quick cases, too short for its wait.
        command.environment = {{"GOLDEN_LIVE_TIMEOUT", "3"}};
        const auto result = golden_live::run_process(command);
        const std::string output(result.stdout_bytes.view());
        EXPECT_EQ(result.exit_code, 0) << output << std::string(result.stderr_bytes.view());
        return json::parse(coverage::read_text_file(out / name / "by-case.json"));
    }

    static std::vector<std::string> runs_of(const json& line) {
        return line.at("runs").get<std::vector<std::string>>();
    }
};

TEST_F(ByCase, ALineOnlyOneCaseReachesIsUnreachedWithoutIt) {
    const json first = coverage_report("first");

    std::set<std::string> ids;
    for (const json& run : first.at("runs")) {
        ids.insert(run.at("id").get<std::string>() + " " + run.at("kind").get<std::string>() + " " +
                   run.at("status").get<std::string>() + " " +
                   (run.at("counters").get<bool>() ? "counters" : "none"));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"golden_cases.list case passed counters",
                                          "golden_cases.pulse case passed counters",
                                          "golden_cases.wait case timed-out none",
                                          "golden_docs.README transcript passed counters"}));
    const std::string summary = coverage::read_text_file(out / "first" / "summary.txt");
    EXPECT_NE(summary.find("Killed at the time limit, so without counters: golden_cases.wait\n"),
              std::string::npos)
        << summary;

    // The heartbeat is written by the pulse case alone.
    std::vector<std::pair<std::string, int>> only_pulse;
    bool beat_named = false;
    for (const json& line : first.at("lines")) {
        if (runs_of(line) != std::vector<std::string>{"golden_cases.pulse"}) continue;
        only_pulse.emplace_back(line.at("file"), line.at("line"));
        beat_named = beat_named || line.at("function") == "vantle::Heartbeats::beat";
    }
    ASSERT_FALSE(only_pulse.empty());
    EXPECT_TRUE(beat_named);
    const std::string by_case = coverage::read_text_file(out / "first" / "by-case.txt");
    EXPECT_NE(by_case.find("golden_cases.pulse (case, passed): reaches"), std::string::npos)
        << by_case;
    EXPECT_NE(by_case.find("  vantle::Heartbeats::beat\n"), std::string::npos) << by_case;
    for (const json& run : first.at("runs")) {
        if (run.at("id") == "golden_cases.pulse") {
            EXPECT_EQ(run.at("only_it_reaches").size(), only_pulse.size());
        }
    }

    fs::remove(project / "tests" / "cases" / "pulse.toml");
    const json second = coverage_report("second");
    EXPECT_EQ(second.at("runs").size(), 3U);
    // Each such line is unreached now, or gone from the lines gcov counts (a lone brace that
    // never ran is no code to gcovr); those of the heartbeat's writer are all still counted.
    std::size_t beat_lines = 0;
    for (const json& line : second.at("lines")) {
        const std::pair<std::string, int> place{line.at("file"), line.at("line")};
        if (std::find(only_pulse.begin(), only_pulse.end(), place) == only_pulse.end()) continue;
        EXPECT_TRUE(runs_of(line).empty()) << line.dump();
        if (line.at("function") == "vantle::Heartbeats::beat") ++beat_lines;
    }
    EXPECT_GT(beat_lines, 0U);
}

}  // namespace
