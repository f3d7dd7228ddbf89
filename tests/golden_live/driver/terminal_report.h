// How golden_cases reports a run: on a terminal, one progress line and each failure in full as
// it comes; elsewhere, or with --verbose, the runner's own output.
#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace golden_live {

/// How long a test's case ran, in milliseconds, as its test recorded it ("case_time"); nothing
/// for a test that recorded none.
std::optional<long long> case_milliseconds(const testing::TestInfo& test);

/// Whether `--verbose` is among the arguments (removed from them): the runner's own output on
/// a terminal too.
bool take_verbose_argument(int& argc, char** argv);

/// Sets up the report of the run, after the runner has read its flags and before it runs:
/// with NO_COLOR set (and not empty), no colours anywhere; with stdout a terminal, unless
/// `verbose`, listing the tests or asking for the runner's brief output, the runner's printer
/// gives way to the terminal report. That shows one line, redrawn in place: how many tests of
/// the run are done, how many failed and the time since it started. Above it, it prints what
/// the runner's printer prints for a test that fails (its `[ RUN      ]` line, each
/// failure, its `[  FAILED  ]` line), as soon as the test ends; the notes of a test that passes
/// (`[ KNOWN    ]`, `[ SLOW     ]`) alone; and at the end the runner's own summary. Either way
/// a test's `[       OK ]` and `[  FAILED  ]` lines give the time its case ran ("case_time"),
/// which for a pooled case is not the runner's own.
void choose_report(bool verbose);

}  // namespace golden_live
