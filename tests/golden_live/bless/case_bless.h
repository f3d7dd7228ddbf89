// Rewriting the expected output of case files and console transcripts from what the tool
// printed, for golden_bless: the lines that still match keep their elisions, the rest become the
// tool's output, and the file keeps its comments and layout (only the string or the output
// lines change). What cannot be rewritten that way is reported, never guessed.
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
};

/// `file.stored` with only the changes `chosen` marks (one flag a change, in order): any choice
/// of a file's changes reads back, as `wanted` does, with just those expectations new.
std::string text_with(const RewrittenFile& file, const std::vector<bool>& chosen);

/// What blessing one case file or Markdown file found.
struct BlessOutcome {
    /// Files whose text changes, in the order of their first changes.
    std::vector<RewrittenFile> rewrites;
    /// Unmet expectations left as they are, each "<file>: <expectation>: <why>".
    std::vector<std::string> refused;
};

/// Runs the case at `path` as golden_cases runs it and rewrites its unmet stdout and stderr
/// expectations, inline in the case or in its sibling files.
BlessOutcome bless_case_file(const std::filesystem::path& path);

/// Runs the console blocks of the Markdown file at `path` in one home, as golden_cases runs
/// them, and rewrites the output lines of each command whose output differs.
BlessOutcome bless_transcript_file(const std::filesystem::path& path);

// The pieces, exposed for their tests.

/// The byte offset of a 1-based line and column, columns counted in code points as the TOML
/// reader counts them; nullopt when the text has no such place.
std::optional<std::size_t> offset_of(std::string_view text, std::uint32_t line,
                                     std::uint32_t column);

/// A TOML string literal holding `value` in the form of `original` (the literal it replaces):
/// basic or literal, on one line or many. Where that form cannot hold the value (a literal
/// string with a quote or a control character), the basic string of the same shape.
std::string toml_string_like(std::string_view original, std::string_view value);

}  // namespace golden_live
