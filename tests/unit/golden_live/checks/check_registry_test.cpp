// Tests of the check registry and of how a check's ending becomes a verdict.
#include "check_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "test_support.h"

namespace golden_live {
namespace {

// Pins the registry as a sorted table of runnable entries, then shows how run_check_body turns a
// body's ending into a verdict. Three small bodies end by returning, by stop_check and by a fatal
// gtest assertion. descriptor() wraps one of them, and failure_of runs the call and yields the
// failure text, or nullopt for a pass. The registry's own checks are inspected here, not run.
TEST(CheckRegistry, HoldsTheFourteenChecksSortedByName) {
    const auto registry = check_registry();
    ASSERT_EQ(registry.size(), 14U);
    // The set collapses equal names, so its size shows a duplicate that the is_sorted test below
    // would let through: with `<`, equal neighbours still count as sorted.
    const std::set<std::string_view> names = [&] {
        std::set<std::string_view> s;
        for (const auto& check : registry) s.insert(check.name);
        return s;
    }();
    EXPECT_EQ(names.size(), 14U) << "names must be distinct";
    EXPECT_TRUE(std::is_sorted(registry.begin(), registry.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    EXPECT_EQ(registry.front().name, "fork_invalid_src_id_rejected");
    EXPECT_EQ(registry.back().name, "pick_spec_zero_agents_emits_prompt_new");
    for (const auto& check : registry) {
        EXPECT_FALSE(check.ignored) << check.name;
        EXPECT_FALSE(check.expected_to_fail.has_value()) << check.name;
        EXPECT_EQ(check.kind, CheckKind::integration) << check.name;
        EXPECT_NE(check.entry, nullptr) << check.name;
        EXPECT_TRUE(check.source.file.ends_with(".cpp")) << check.name;
        EXPECT_GT(check.source.start_line, 0) << check.name;
        // The end column lies one past the name's last character, so a 28-character name spans
        // exactly 28 columns.
        EXPECT_EQ(check.source.end_column - check.source.start_column,
                  static_cast<int>(check.name.size()))
            << check.name;
    }
}

void passing_body() {}
void stopping_body() { stop_check("stopped with this message"); }
// A fatal assertion records its failure and returns from this function without throwing, so
// run_check_body must notice the recorded failure and not just a normal return.
void asserting_body() { ASSERT_EQ(1, 2) << "exit code mismatch for demo"; }

CheckDescriptor descriptor(void (*entry)(), std::optional<ExpectedFailure> expected = {}) {
    return CheckDescriptor{"demo", entry, false, {}, expected, CheckKind::integration, {}};
}

TEST(RunCheckBody, APassIsAReturnAndAStopIsAFailureWithItsMessage) {
    using testing_support::failure_of;
    EXPECT_EQ(failure_of([] { run_check_body(descriptor(&passing_body)); }), std::nullopt);
    EXPECT_EQ(failure_of([] { run_check_body(descriptor(&stopping_body)); }),
              "stopped with this message");
    const auto asserted = failure_of([] { run_check_body(descriptor(&asserting_body)); });
    ASSERT_TRUE(asserted.has_value());
    // Searched for, not compared whole, because gtest puts the compared values around the streamed
    // text.
    EXPECT_NE(asserted->find("exit code mismatch for demo"), std::string::npos);
}

TEST(RunCheckBody, ACheckExpectedToFailPassesOnlyByFailingWithItsText) {
    using testing_support::failure_of;
    // With no text given, any failure satisfies the expectation; a given text need only occur
    // within the message, as "this message" does in "stopped with this message".
    const ExpectedFailure any{};
    const ExpectedFailure with_text{"this message"};
    const ExpectedFailure other_text{"another message"};
    EXPECT_EQ(failure_of([&] { run_check_body(descriptor(&stopping_body, any)); }), std::nullopt);
    EXPECT_EQ(failure_of([&] { run_check_body(descriptor(&stopping_body, with_text)); }),
              std::nullopt);
    const auto wrong_text =
        failure_of([&] { run_check_body(descriptor(&stopping_body, other_text)); });
    ASSERT_TRUE(wrong_text.has_value());
    EXPECT_NE(wrong_text->find("without the expected text 'another message'"), std::string::npos);
    EXPECT_EQ(failure_of([&] { run_check_body(descriptor(&passing_body, any)); }),
              "demo was expected to fail but passed");
}

}  // namespace
}  // namespace golden_live
