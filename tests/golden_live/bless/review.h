// golden_bless --review: each difference shown in turn with a question, answered by one key, and
// the files as the accepted changes alone leave them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "case_rewrite.h"

namespace golden_live {

/// One difference to review: change `change` of file `file`, where it is and how it shows.
struct Difference {
    std::size_t file = 0;
    std::size_t change = 0;
    std::string where;
    std::string shown;  ///< the diff, as golden_bless shows it
};

/// What became of one difference.
enum class Verdict { accepted, rejected, skipped, left };

/// Where answers come from: a terminal, or a test's script.
struct KeySource {
    /// Drops the keys pressed so far; called before each question shows.
    std::function<void()> drop_pressed;
    /// The next key pressed, or nullopt at the end of input.
    std::function<std::optional<char>()> next_key;
};

/// Shows each difference on `out` and asks until a known key answers it: `a` accept, `r`
/// reject (keep what is written), `s` skip, `A` accept it and every one after it, `q` quit
/// (it and every one after it are left). The end of input counts as `q`; Enter is passed over.
/// A key pressed before its question shows answers nothing.
std::vector<Verdict> review_differences(const std::vector<Difference>& differences,
                                        const KeySource& keys, std::ostream& out);

/// "3 accepted, 1 rejected, 0 skipped", and ", 2 left" when any were left.
std::string review_summary(const std::vector<Verdict>& verdicts);

/// The files the accepted differences change, each with only those changes made, in the order
/// of `files`.
std::vector<std::pair<std::filesystem::path, std::string>> accepted_texts(
    const std::vector<RewrittenFile>& files, const std::vector<Difference>& differences,
    const std::vector<Verdict>& verdicts);

}  // namespace golden_live
