// The suite's XML report read back: well-formed, and carrying the failure message intact.
#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "reports_run.h"
#include "suite_report.h"

namespace faults {
namespace {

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

TEST(Reports, TheXmlReportIsWellFormedAndCarriesTheMessage) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const XmlFailures xml(report_of("xml"));
    // XML 1.0 has no escape (0x1B) character at all: the runner leaves it out there.
    std::string expected = expected_message;
    expected.erase(expected.find('\x1B'), 1);
    EXPECT_NE(xml.failures.find(expected), std::string::npos) << xml.failures;
}

}  // namespace
}  // namespace faults
