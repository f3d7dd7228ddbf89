// Console transcripts in Markdown: the ```console blocks of a document, read as the commands
// they show and the output each command must give.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "case_file.h"
#include "case_rewrite.h"
#include "child_process.h"

namespace golden_live {

/// What a `$` line of a console block does.
enum class TranscriptAction {
    run,         ///< `$ vantle ...`: runs the tool to its end
    background,  ///< `$ vantle ... &`: starts the tool, which goes on while the next commands run
    kill,        ///< `$ kill -TERM %N`: signals job N once it handles the signal
    wait,        ///< `$ wait %N`: waits for job N to end; its status and output follow
};

/// What of a command is known to fail while a bug is tracked, from its block's opening fence
/// (```` ```console expected_failure=2:output reason="issue 31: ..." ````).
struct TranscriptKnownFailure {
    enum class Part { status, output };
    Part part = Part::output;
    std::uint32_t command = 0;  ///< which command of the block, from 1
    std::string reason;
    std::uint32_t line = 0;  ///< of the fence
};

/// One `$` line of a console block and what follows it.
struct TranscriptCommand {
    std::uint32_t line = 0;  ///< of the `$` line, 1-based
    std::string shown;       ///< the command as written, without `$ `
    TranscriptAction action = TranscriptAction::run;
    /// The job a command in the background becomes, or the one kill and wait name: numbered as
    /// a shell numbers them, one above the highest still running (not yet waited for).
    std::uint32_t job = 0;
    /// For wait: the index in Transcript::commands of the job's command.
    std::size_t job_command = 0;
    ChildSignal signal = ChildSignal::terminate;  ///< what kill sends (TERM unless it says)
    std::vector<std::string> arguments;           ///< after `vantle`, split as a POSIX shell splits
    /// Its stdin: the lines of a here-document (`<<'EOF'` ending the command, its lines, a line
    /// `EOF`), each with its line end, taken as written; else empty.
    std::string input;
    std::int32_t status = 0;  ///< from a `? N` line right after the command (or here-document)
    /// A death by this signal ("SIGTERM"), from a `? SIGTERM` line in its place.
    std::string status_signal;
    /// stdout and stderr through one pipe, in the order written, with elisions; each output
    /// line ends with a line end unless a line `\ No newline at end of output` follows it.
    std::string output;
    /// Where the output lines stand in the Markdown text: bytes [output_begin, output_end),
    /// empty right after the command (or its `? N` line) when there are none.
    std::size_t output_begin = 0;
    std::size_t output_end = 0;
    /// The platforms of its console block (```` ```console platforms=posix ````); empty means
    /// everywhere.
    std::vector<std::string> platforms;
    /// How long it may run, in place of GOLDEN_LIVE_TIMEOUT's limit: its block's
    /// (```` ```console time_limit=2s ````).
    std::optional<std::chrono::milliseconds> time_limit;
    std::uint32_t block_line = 0;  ///< of the block's opening fence
    /// Set when its block's fence names it as known to fail: then exactly that part of it must
    /// fail, as written, and the transcript goes on.
    std::optional<TranscriptKnownFailure> expected_failure;
};

struct Transcript {
    std::string path;
    std::vector<TranscriptCommand> commands;  ///< of every console block, in order
};

/// The line that says the output line above it has no line end.
inline constexpr std::string_view no_final_line_end = "\\ No newline at end of output";

/// Reads the console blocks of a Markdown text. A block that does not start with a command, a
/// command that is not `vantle` (or kill or wait of a job), or that a shell would do more with
/// than split into words (pipes, redirections, variables, globs; a here-document with a quoted
/// word is read as its stdin, a last `&` runs it in the background), a bad `? N` line, output or
/// a status after a command that shows none (one in the background, kill), a job named that does
/// not run or is never waited for, an unknown word after `console` on the opening fence (it takes
/// `platforms=`, `time_limit=`, and `expected_failure=` with `reason=`), an expected_failure that
/// names no command of its block that shows a status and output, a here-document or a block left
/// open is an error at its place.
std::variant<Transcript, FormatError> parse_transcript(std::string_view text,
                                                       std::string_view path);

/// The change that gives the command `index` of `transcript`, read from `text`, the status
/// `status` ("0", "3", "SIGTERM"): its `? N` line written, replaced or (for 0) removed, named
/// `where`; or why the file cannot take it.
std::variant<BlessChange, std::string> write_command_status(std::string_view text,
                                                            const Transcript& transcript,
                                                            std::size_t index,
                                                            std::string_view status,
                                                            std::string where);

/// The change that gives the command `index` of `transcript`, read from `text`, the output lines
/// of `output`, named `where`; or why those lines cannot stand as its output.
std::variant<BlessChange, std::string> write_command_output(std::string_view text,
                                                            const Transcript& transcript,
                                                            std::size_t index,
                                                            std::string_view output,
                                                            std::string where);

/// Splits a command line into words the way a POSIX shell does, quotes and backslashes
/// included; anything the shell would expand or treat as an operator is an error, set in
/// `error` with the column (0-based) where it stands.
std::variant<std::vector<std::string>, std::pair<std::size_t, std::string>> split_words(
    std::string_view line);

/// Whether a Markdown text holds a console block at all.
bool has_console_block(std::string_view text);

}  // namespace golden_live
