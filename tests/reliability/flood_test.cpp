// A failing check on gigabytes of output still ends with its own verdict and a bounded message.
// The suite runs one check, under an address-space limit, against a tool that floods both
// streams without the wanted text.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "build_paths.h"
#include "failure_trace.h"
#include "reliability_support.h"
#include "suite_report.h"
#include "text.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space for their shadow memory.
constexpr bool address_space_can_be_limited = false;
#else
constexpr bool address_space_can_be_limited = true;
#endif

constexpr std::size_t mib_bytes = std::size_t{1} << 20U;

// Not built under ThreadSanitizer, which would take a capture buffer that grows by mremap into a
// range another reader thread once mapped and unmapped for a race with that thread (it follows
// mmap but not mremap). It reports one at any flood of tens of MiB, with this code and the code
// before it. CI fails on a skipped test, so the test is left out rather than skipped.
#if !defined(__SANITIZE_THREAD__)
TEST(FloodedOutput, FailingCheckEndsWithItsVerdictAndABoundedMessage) {
    // 2 GiB a stream by default; the asan preset makes it small.
    const auto mib =
        static_cast<std::size_t>(reliability::scaled_count("GOLDEN_LIVE_FLOOD_MIB", 2048));
    const std::size_t stream_bytes = mib * mib_bytes;
    // Both streams whole, and 1.5 GiB for everything else the suite maps.
    const std::size_t limit = 2 * stream_bytes + 3 * 512 * mib_bytes;
    std::vector<std::string> arguments{GOLDEN_LIVE_SUITE,
                                       "--gtest_filter=golden_live.golden_pulse_wait_too_short"};
    std::string program = GOLDEN_LIVE_SUITE;
    if (address_space_can_be_limited) {
        arguments.insert(arguments.begin(), {"--address-space", std::to_string(limit)});
        program = RLIMIT_EXEC;
    }
    const faults::SuiteRun run = faults::run_suite(program,
                                                   {{"VANTLE_BINARY", FLOOD_TOOL},
                                                    {"FLOOD_TOOL_MIB", std::to_string(mib)},
                                                    {"FLOOD_TOOL_EXIT", "2"},
                                                    // No limit: the flood may take its time (the
                                                    // portable path's capture is the slowest).
                                                    {"GOLDEN_LIVE_TIMEOUT", ""}},
                                                   arguments);

    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.report.size(), 1U);
    const faults::Verdict& verdict = run.report.begin()->second;
    EXPECT_EQ(run.report.begin()->first, "golden_live.golden_pulse_wait_too_short");
    ASSERT_FALSE(verdict.passed);
    const std::string& message = verdict.failure;
    // Its own message, not a reading or memory failure: every byte of stderr was judged, and
    // all but the limit's worth left out of the message.
    EXPECT_NE(message.find("pulse_wait_too_short stderr should contain minimum period message, "
                           "got: xxxx"),
              std::string::npos)
        << message.substr(0, 400);
    const std::string left_out = "[... " +
                                 std::to_string(stream_bytes - golden_live::message_text_limit) +
                                 " bytes left out ...]";
    EXPECT_NE(message.find(left_out), std::string::npos) << "no '" << left_out << "'";
    // The limit, the expectation's own words and the trace lines: the other stream's head and
    // tail (each byte escaped at most as four), how the tool ran and the commands to rerun it.
    EXPECT_LE(message.size(),
              golden_live::message_text_limit + 4 * golden_live::trace_stream_limit + 4096);
    EXPECT_GE(message.size(), golden_live::message_text_limit);
}

#endif

}  // namespace
