// The suite's XML report read back: well-formed, and carrying the failure message intact.
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "build_paths.h"
#include "child_process.h"
#include "fixture_files.h"
#include "reports_run.h"
#include "sandbox_home.h"
#include "suite_report.h"

namespace faults {
namespace {

// The text of every <failure> element of a well-formed XML document, and each test case's name
// followed by its failures; fails the test when the document is not well-formed.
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
    std::string tests_and_failures;

  private:
    static void start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto* me = static_cast<XmlFailures*>(self);
        if (std::string_view(name) == "failure") me->inside_ = true;
        if (std::string_view(name) != "testcase") return;
        for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
            if (std::string_view(at[0]) == "name" || std::string_view(at[0]) == "classname")
                me->tests_and_failures += std::string("\n") + at[1];
        }
    }
    static void end(void* self, const XML_Char* name) {
        if (std::string_view(name) == "failure") static_cast<XmlFailures*>(self)->inside_ = false;
    }
    static void text(void* self, const XML_Char* data, int length) {
        auto* me = static_cast<XmlFailures*>(self);
        if (!me->inside_) return;
        me->failures.append(data, static_cast<std::size_t>(length));
        me->tests_and_failures.append(data, static_cast<std::size_t>(length));
    }
    bool inside_ = false;
};

TEST(Reports, TheXmlReportIsWellFormedAndCarriesTheMessage) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const XmlFailures xml(report_of("xml"));
    // XML 1.0 has no escape (0x1B) character at all: the runner leaves it out there.
    std::string expected = expected_message;
    expected.erase(expected.find('\x1B'), 1);
    EXPECT_NE(xml.failures.find(expected), std::string::npos) << xml.failures;
}

// golden_cases' XML report names the same tests with the same failures whether its cases ran one
// at a time or on a pool, which starts the failures the serial run kept before the others.
TEST(Reports, TheCasesXmlReportIsTheSameRunSeriallyOrInParallel) {
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    const golden_live::SandboxHome record;
    const auto xml_of = [&record](const char* jobs) {
        const std::string path = ::testing::TempDir() + "cases_report_" + jobs + ".xml";
        golden_live::Command command = golden_live::command_of(
            GOLDEN_CASES, {std::string("--jobs=") + jobs, "--gtest_output=xml:" + path});
        command.environment = {{"VANTLE_BINARY", FAULT_TOOL},
                               {"GOLDEN_LIVE_FAULT", "reworded_message"},
                               {"GOLDEN_LIVE_TIMEOUT", "60"},
                               {"GOLDEN_CASES_LAST_FAILED", golden_live::path_text(record.path())}};
        (void)golden_live::run_process(command);
        const golden_live::FileRead read = golden_live::read_file(path);
        std::filesystem::remove(path);
        static const std::regex sandbox("golden_live-[A-Za-z0-9]{6,16}");
        return std::regex_replace(XmlFailures(read.bytes).tests_and_failures, sandbox, "SANDBOX");
    };
    const std::string serial = xml_of("1");
    EXPECT_NE(serial.find("expect."), std::string::npos) << "the mix should hold failing cases";
    EXPECT_NE(golden_live::read_file(record.path() / "golden_cases.last_failed").bytes, "");
    EXPECT_EQ(xml_of("4"), serial);
}

}  // namespace
}  // namespace faults
