// The registry of checks and its adapter to GoogleTest.
#include "check_registry.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "check_failure.h"
#include "checks.h"
#include "failure_trace.h"
#include "platform.h"

namespace golden_live {
namespace {

// The one name gives the reported string, the function and its position, so
// GOLDEN_LIVE_ENTRY(golden_list_empty) needs both checks::golden_list_empty and
// checks::golden_list_empty_source, which GOLDEN_LIVE_CHECK defines together. The position is
// copied while the registry is built at startup, so it must stay a constant-initialized object.
#define GOLDEN_LIVE_ENTRY(name)                                                            \
    CheckDescriptor {                                                                      \
#name, &checks::name, false, {}, {}, CheckKind::integration, checks::name##_source \
    }

// Sorted by name in byte order; a unit test holds the order.
const std::array<CheckDescriptor, 14> registry{
    GOLDEN_LIVE_ENTRY(fork_invalid_src_id_rejected),
    GOLDEN_LIVE_ENTRY(fork_no_context_exits_1),
    GOLDEN_LIVE_ENTRY(golden_clear_psyche_none),
    GOLDEN_LIVE_ENTRY(golden_context_save),
    GOLDEN_LIVE_ENTRY(golden_list_empty),
    GOLDEN_LIVE_ENTRY(golden_list_psyches_empty),
    GOLDEN_LIVE_ENTRY(golden_psyche_download_exists),
    GOLDEN_LIVE_ENTRY(golden_psyche_download_none),
    GOLDEN_LIVE_ENTRY(golden_pulse_wait_too_short),
    GOLDEN_LIVE_ENTRY(golden_unknown_cmd),
    GOLDEN_LIVE_ENTRY(pick_spec_one_offline_agent_emits_auto),
    GOLDEN_LIVE_ENTRY(pick_spec_resolve_invalid_id_returns_error),
    GOLDEN_LIVE_ENTRY(pick_spec_three_offline_agents_emits_pick_sorted_by_recency),
    GOLDEN_LIVE_ENTRY(pick_spec_zero_agents_emits_prompt_new),
};

#undef GOLDEN_LIVE_ENTRY

// Calls the body; a helper's stop has recorded its failure already and only ends the check.
void call_recording_stops(const CheckDescriptor& check) {
    // Only CheckStop ends here; any other exception passes on to the caller.
    try {
        check.entry();
    } catch (const CheckStop&) {
    }
}

// A check expected to fail passes only when it fails (with the expected text, when given).
void call_expecting_failure(const CheckDescriptor& check, const ExpectedFailure& expected) {
    testing::TestPartResultArray failures;
    {
        // While this reporter lives, failures on this thread go into the array instead of the
        // test's result. The inner scope ends it before the verdict below, since a record_failure
        // call made under it would be captured too and never reach the runner.
        const testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        call_recording_stops(check);
    }
    if (failures.size() == 0) {
        record_failure(__FILE__, __LINE__,
                       std::string(check.name) + " was expected to fail but passed");
        return;
    }
    // With no text asked for, whatever was captured is enough; it is dropped and the check passes.
    if (!expected.message_contains) return;
    for (int i = 0; i < failures.size(); ++i) {
        const std::string message = failures.GetTestPartResult(i).message();
        // One match is enough: with "timeout" expected, the messages "bad status" and "timeout
        // after 2s" pass on the second.
        if (message.find(*expected.message_contains) != std::string::npos) return;
    }
    // Index 0 exists here because an empty array has returned above.
    record_failure(__FILE__, __LINE__,
                   std::string(check.name) + " failed, but without the expected text '" +
                       std::string(*expected.message_contains) +
                       "'; first failure: " + failures.GetTestPartResult(0).message());
}

class CheckAdapter : public testing::Test {
  public:
    explicit CheckAdapter(const CheckDescriptor& check) : check_(check) {}

    void TestBody() override {
        RecordProperty("kind", check_.kind == CheckKind::integration ? "integration" : "unit");
        // Running with --gtest_also_run_disabled_tests runs ignored checks too. Otherwise
        // GTEST_SKIP returns from TestBody, so the body is not called.
        if (check_.ignored && !GTEST_FLAG_GET(also_run_disabled_tests)) {
            GTEST_SKIP() << "ignored" << (check_.ignore_reason ? ": " : "")
                         << check_.ignore_reason.value_or("");
        }
        run_check_body(check_);
    }

  private:
    // Held by reference, so the descriptor must outlive the test.
    const CheckDescriptor& check_;
};

}  // namespace

std::span<const CheckDescriptor> check_registry() { return registry; }

void run_check_body(const CheckDescriptor& check) {
    // Lives to the end of the function, so it also covers the failures call_expecting_failure
    // records after the body.
    const CurrentCheck current(check.name, check_suite_name);
    if (check.expected_to_fail) {
        call_expecting_failure(check, *check.expected_to_fail);
    } else {
        call_recording_stops(check);
    }
}

int run_checks(std::span<const CheckDescriptor> checks, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 0) {
        // On an error absolute returns an empty path instead of throwing, and the run goes on with
        // that.
        std::error_code ignored;
        set_suite_executable(
            path_text(std::filesystem::absolute(path_from_text(argv[0]), ignored)));
    }
    const std::string suite(check_suite_name);
    for (const CheckDescriptor& check : checks) {
        // RegisterTest takes C strings, and a string_view need not end in a NUL, hence the copies.
        const std::string name(check.name);
        const std::string file(check.source.file);
        // The factory runs only inside RUN_ALL_TESTS and refers to the span's own element, so the
        // caller's descriptors must last until then. GoogleTest deletes the adapter it returns.
        testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, file.c_str(),
                              check.source.start_line,
                              [&check]() -> testing::Test* { return new CheckAdapter(check); });
    }
    return RUN_ALL_TESTS();
}

}  // namespace golden_live
