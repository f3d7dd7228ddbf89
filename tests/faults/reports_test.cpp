// The suite's reports read back: a failure message with non-ASCII text, an invalid byte, NUL and
// markup arrives exactly in the JSON report and intact in a well-formed XML report; and the suite
// hands the tool an absolute home whatever TMPDIR says, judged by a tool that refuses any other.
#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "files.h"
#include "child_process.h"
#include "suite_report.h"

namespace faults {
namespace {

constexpr std::string_view psyches_check = "golden_live.golden_list_psyches_empty";

// What the "report_text" fault writes to stderr, as the message must show it: the invalid byte
// repaired to U+FFFD and NUL shown as U+2400; everything else as written.
const std::string expected_message =
    "list_psyches_empty stderr should contain 'No psyche agents.', got: "
    "caf\u00E9 \u2014 \uFFFD\u2400 <&>\"'\\ ]]> \x1B[0m end\n";

// Runs the suite on the one check with `--gtest_output=<format>:<file>`; returns the report.
std::string report_of(std::string_view format) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("golden_live_reports_test_" + std::to_string(::getpid()) + "." + std::string(format));
    golden_live::Command command;
    command.program = GOLDEN_LIVE_SUITE;
    command.arguments = {"--gtest_filter=" + std::string(psyches_check),
                         "--gtest_output=" + std::string(format) + ":" + file.string()};
    command.environment = {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "report_text"}};
    const golden_live::RunResult result = golden_live::run(command);
    EXPECT_EQ(result.exit_code, 1) << result.stderr_bytes.view();
    golden_live::FileRead read = golden_live::read_file(file);
    std::filesystem::remove(file);
    EXPECT_EQ(read.error, "");
    return std::move(read.bytes);
}

// The text of every <failure> element of a well-formed XML document; fails the test when the
// document is not well-formed.
class XmlFailures {
  public:
    explicit XmlFailures(std::string_view xml) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &XmlFailures::start, &XmlFailures::end);
        XML_SetCharacterDataHandler(parser, &XmlFailures::text);
        const bool well_formed =
            XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
        EXPECT_TRUE(well_formed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                                 << XML_GetCurrentLineNumber(parser);
        XML_ParserFree(parser);
    }
    std::string failures;

  private:
    static void start(void* self, const XML_Char* name, const XML_Char**) {
        if (std::string_view(name) == "failure") static_cast<XmlFailures*>(self)->inside_ = true;
    }
    static void end(void* self, const XML_Char* name) {
        if (std::string_view(name) == "failure") static_cast<XmlFailures*>(self)->inside_ = false;
    }
    static void text(void* self, const XML_Char* data, int length) {
        auto* me = static_cast<XmlFailures*>(self);
        if (me->inside_) me->failures.append(data, static_cast<std::size_t>(length));
    }
    bool inside_ = false;
};

TEST(Reports, TheJsonReportGivesBackTheFailureMessageByteForByte) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const Report report = read_report(report_of("json"));
    ASSERT_EQ(report.count(std::string(psyches_check)), 1U);
    const Verdict& verdict = report.at(std::string(psyches_check));
    EXPECT_FALSE(verdict.passed);
    EXPECT_NE(verdict.failure.find(expected_message), std::string::npos) << verdict.failure;
}

TEST(Reports, TheXmlReportIsWellFormedAndCarriesTheMessage) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const XmlFailures xml(report_of("xml"));
    // XML 1.0 has no escape (0x1B) character at all: the runner leaves it out there.
    std::string expected = expected_message;
    expected.erase(expected.find('\x1B'), 1);
    EXPECT_NE(xml.failures.find(expected), std::string::npos) << xml.failures;
}

TEST(SuiteEnvironment, ARelativeTmpdirStillGivesTheToolAnAbsoluteHome) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    // The suite runs against a stand-in that refuses to run with a relative HOME, USERPROFILE or
    // QEL_HOME and is the real tool otherwise; first, that it does refuse each of them.
    constexpr int refused = 97;
    for (const std::string_view name : {"HOME", "USERPROFILE", "QEL_HOME"}) {
        golden_live::Command command;
        command.program = ABSOLUTE_HOME_TOOL;
        command.arguments = {"live", "list"};
        command.environment = {{"HOME", "/nonexistent"},
                               {"USERPROFILE", "/nonexistent"},
                               {"QEL_HOME", "/nonexistent/.qel"}};
        for (auto& [variable, value] : command.environment) {
            if (variable == name) value = "golden_live-relative";
        }
        const golden_live::RunResult result = golden_live::run(command);
        const std::string err(result.stderr_bytes.view());
        EXPECT_EQ(result.exit_code, refused) << name << ": " << err;
        EXPECT_NE(err.find(std::string(name) + " is not an absolute path: 'golden_live-relative'"),
                  std::string::npos)
            << err;
    }

    const std::string relative = "relative_tmp_" + std::to_string(::getpid());
    std::filesystem::create_directory(relative);
    const SuiteRun run =
        run_suite(GOLDEN_LIVE_SUITE, {{"TMPDIR", relative}, {"VANTLE_BINARY", ABSOLUTE_HOME_TOOL}});
    expect_verdicts(run, {},
                    "TMPDIR=" + relative + ", against a tool that exits with " +
                        std::to_string(refused) + " when its home is relative");
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(relative, ignored)) << "a sandbox was left behind";
    std::filesystem::remove_all(relative, ignored);
}

}  // namespace
}  // namespace faults
