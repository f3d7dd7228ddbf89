// What writing new values back into a case's files makes: the changes to a file's text, the file
// as they leave it, and what could not be written back; each format splices its own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live {

/// One difference blessing would store: bytes of the stored file and what replaces them.
struct BlessChange {
    std::string where;  ///< the expectation or command it is, "<file>:<line>: expect.stdout"
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

/// A file as blessing would leave it.
struct RewrittenFile {
    std::filesystem::path path;
    std::string stored;
    std::string wanted;                ///< `stored` with every change made
    std::vector<BlessChange> changes;  ///< in the order they are judged; none overlaps another
    /// The file is removed once its change is taken (a file of an expected tree the run no
    /// longer makes); `wanted` is then empty.
    bool removes = false;
};

/// `file.stored` with only the changes `chosen` marks (one flag a change, in order): any choice
/// of a file's changes reads back, as `wanted` does, with just those expectations new.
std::string text_with(const RewrittenFile& file, const std::vector<bool>& chosen);

/// `text` with `changes` made, whatever their order; none may overlap another.
std::string with_changes(std::string_view text, std::vector<const BlessChange*> changes);

/// `text` with every one of `changes` made.
std::string with_all_changes(std::string_view text, const std::vector<BlessChange>& changes);

/// What blessing one case file or Markdown file found.
struct BlessOutcome {
    /// Files whose text changes, in the order of their first changes.
    std::vector<RewrittenFile> rewrites;
    /// Unmet expectations left as they are, each "<file>: <expectation>: <why>".
    std::vector<std::string> refused;
};

/// How a refusal ends: "<why>; not rewritten, change it by hand".
std::string not_rewritten(std::string_view why);

/// The byte offset of a 1-based line and column, columns counted in code points as the TOML
/// reader counts them; nullopt when the text has no such place.
std::optional<std::size_t> offset_of(std::string_view text, std::uint32_t line,
                                     std::uint32_t column);

}  // namespace golden_live
