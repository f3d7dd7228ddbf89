// Writing a transcript command's new output and status back: its output lines, or its `? N`
// line, replaced in the Markdown text, each line with the file's own line end, the rest of the
// file as it is.
#include <string>

#include "text.h"
#include "transcript.h"

namespace golden_live {
namespace {

// Expected output as transcript lines: each with `line_end`, a last line without a line end
// followed by the line that says so.
std::string rendered_output_lines(std::string_view expected, std::string_view line_end) {
    std::string out;
    for (std::string_view line : lines_with_ends(expected)) {
        const bool ended = line.ends_with('\n');
        if (ended) line.remove_suffix(1);
        out.append(line);
        out += line_end;
        if (!ended) {
            out += no_final_line_end;
            out += line_end;
        }
    }
    return out;
}

// The line end the file writes: CR LF where it holds one, else LF.
std::string_view line_end_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

}  // namespace

std::variant<BlessChange, std::string> write_command_status(std::string_view text,
                                                            const Transcript& transcript,
                                                            std::size_t index,
                                                            std::string_view status,
                                                            std::string where) {
    const TranscriptCommand& step = transcript.commands.at(index);
    const std::string_view line_end = line_end_of(text);
    // A `? N` line stands right before the output (or where it would start).
    std::size_t begin = step.output_begin;
    if (step.status != 0 || !step.status_signal.empty()) {
        const std::size_t before = begin >= 2 ? text.rfind('\n', begin - 2) : std::string::npos;
        begin = before == std::string_view::npos ? 0 : before + 1;
        if (!text.substr(begin).starts_with("? "))
            return std::string("its `? N` line was not found in the file");
    }
    BlessChange change{
        std::move(where), begin, step.output_begin,
        status == "0" ? std::string() : "? " + std::string(status) + std::string(line_end)};
    const auto again = parse_transcript(with_changes(text, {&change}), transcript.path);
    const auto* reread = std::get_if<Transcript>(&again);
    const bool by_signal = !status.empty() && (status[0] < '0' || status[0] > '9');
    if (reread == nullptr || reread->commands.size() != transcript.commands.size() ||
        reread->commands[index].status_signal != (by_signal ? status : std::string_view()) ||
        (!by_signal && std::to_string(reread->commands[index].status) != status) ||
        reread->commands[index].output != step.output)
        return std::string("the transcript would not read back with the new status");
    return change;
}

std::variant<BlessChange, std::string> write_command_output(std::string_view text,
                                                            const Transcript& transcript,
                                                            std::size_t index,
                                                            std::string_view output,
                                                            std::string where) {
    const TranscriptCommand& step = transcript.commands.at(index);
    const std::string_view line_end = line_end_of(text);
    BlessChange change{std::move(where), step.output_begin, step.output_end,
                       rendered_output_lines(output, line_end)};
    // Read back alone: an output line the reader takes for a command, a status or the end of
    // the block cannot stand in a transcript. A command's output lines are its own, so any
    // choice of the changes that read back alone reads back too.
    const auto again = parse_transcript(with_changes(text, {&change}), transcript.path);
    const auto* reread = std::get_if<Transcript>(&again);
    if (reread == nullptr || reread->commands.size() != transcript.commands.size() ||
        reread->commands[index].output != output)
        return std::string(
            "the tool's output holds a line a transcript cannot show as output (a command, a "
            "`? N` line or the block's end)");
    return change;
}

}  // namespace golden_live
