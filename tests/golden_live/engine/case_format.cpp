// The two formats, the case file and the console transcript, each a row of the table the driver
// loops over: reading one, running it through the engine, writing its new values back.
#include "case_format.h"

#include <algorithm>
#include <array>

#include "case_file.h"
#include "case_runner.h"
#include "platform.h"
#include "text.h"
#include "transcript.h"

namespace golden_live {
namespace {

std::string folded(const std::filesystem::path& path) {
    std::string text = path_text(path);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string first_line(std::string_view text) {
    return std::string(text.substr(0, text.find('\n')));
}

// How the write mode names a stop: led by the file once, whether or not its message names it.
std::string stop_refusal(const std::string& name, const std::string& message) {
    return message.starts_with(name) ? message : name + ": " + message;
}

CaseRead unread(const FormatError& error) {
    CaseRead read;
    read.error = error.text();
    read.error_file = error.file;
    read.error_line = error.line;
    return read;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

class CaseFileCase final : public Case {
  public:
    explicit CaseFileCase(CaseFile c) : c_(std::move(c)) {}

    [[nodiscard]] bool runs_here() const override { return applies_here(c_.platforms.value); }

    [[nodiscard]] std::vector<LeftOut> left_out(std::string_view shown) const override {
        if (runs_here()) return {};
        const std::string where =
            c_.platforms.file.empty() ? std::string(shown) : c_.platforms.file;
        return {{where + ":" + std::to_string(c_.platforms.line),
                 "platforms " + joined(c_.platforms.value)}};
    }

    [[nodiscard]] std::size_t bytes_read() const override { return c_.bytes_read; }

    [[nodiscard]] Outcome run(bool) const override { return case_outcome(c_); }

    [[nodiscard]] BlessOutcome write(const Outcome& outcome) const override {
        BlessOutcome out;
        const std::string& name = c_.path;
        if (outcome.stopped && outcome.verdicts.empty()) {
            out.refused.push_back(stop_refusal(name, outcome.stop_message));
            return out;
        }
        std::vector<StreamValue> values;
        for (const ExpectationVerdict& verdict : outcome.verdicts) {
            // Met, or known to fail: an expectation the case knows to fail says what the tool
            // should do, and stays.
            if (verdict.state != ExpectationVerdict::State::unmet) continue;
            if (verdict.expectation == "expected_failure") continue;
            if (verdict.expectation == "status" && verdict.actual) {
                values.push_back({"status", *verdict.actual});
                continue;
            }
            if (verdict.expectation == "tree" && verdict.actual_tree && c_.tree_out) {
                write_tree(*verdict.actual_tree, outcome.substitutions, out);
                continue;
            }
            if (verdict.expectation.starts_with("directories.") && verdict.actual) {
                values.push_back({verdict.expectation, *verdict.actual});
                continue;
            }
            if (verdict.expectation.starts_with("files.") && verdict.actual) {
                const std::string_view path = std::string_view(verdict.expectation).substr(6);
                const auto file = std::find_if(
                    c_.expected_files.begin(), c_.expected_files.end(),
                    [&](const ExpectedFile& expected) { return expected.path == path; });
                const std::string where = name + ": expect.files '" + std::string(path) + "'";
                if (file == c_.expected_files.end() || !file->content) continue;
                if (file->unordered) {
                    out.refused.push_back(where + ": " +
                                          not_rewritten("its lines come in any order"));
                    continue;
                }
                BlessedText blessed =
                    bless_text(*file->content, *verdict.actual, outcome.substitutions);
                if (!blessed.text) {
                    out.refused.push_back(where + ": " + not_rewritten(blessed.why_not));
                    continue;
                }
                values.push_back({verdict.expectation, std::move(*blessed.text)});
                continue;
            }
            const bool of_stdout = verdict.expectation == "stdout";
            if ((of_stdout || verdict.expectation == "stderr") && verdict.actual) {
                const ExpectedText& expected = of_stdout ? *c_.stdout_text : *c_.stderr_text;
                const std::string where = name + ": " + expected.source;
                if (expected.unordered) {
                    out.refused.push_back(where + ": " +
                                          not_rewritten("its lines come in any order"));
                    continue;
                }
                BlessedText blessed =
                    bless_text(expected.text, *verdict.actual, outcome.substitutions);
                if (!blessed.text) {
                    out.refused.push_back(where + ": " + not_rewritten(blessed.why_not));
                    continue;
                }
                values.push_back({of_stdout ? "stdout" : "stderr", std::move(*blessed.text)});
                continue;
            }
            out.refused.push_back(name + ": " + not_rewritten(first_line(verdict.problem)));
        }
        if (outcome.stopped) out.refused.push_back(stop_refusal(name, outcome.stop_message));
        if (values.empty()) return out;
        const std::filesystem::path path = path_from_text(name);
        std::string text;
        if (const std::string error = read_whole_file(path, text); !error.empty()) {
            out.refused.push_back(name + ": cannot read: " + error);
            return out;
        }
        auto siblings = read_case_siblings(path);
        if (const auto* error = std::get_if<FormatError>(&siblings)) {
            out.refused.push_back(error->text());
            return out;
        }
        write_case_streams(path, text, c_, std::get<CaseSiblings>(siblings), values, out);
        return out;
    }

  private:
    // The expected tree made to hold `actual`: a changed file rewritten with the elisions that
    // still match kept, a new one written, one the run no longer makes removed. What a tree's
    // folder cannot be written with (a link, a FIFO, an empty folder) is refused.
    void write_tree(const std::vector<TreeEntry>& actual, const MatchSubstitutions& with,
                    BlessOutcome& out) const {
        const CaseTree& tree = *c_.tree_out;
        const std::filesystem::path folder = path_from_text(tree.source);
        const std::string lead = c_.path + ": expect.tree_out " + tree.source + ": ";
        const auto rewrite = [&](const std::string& path, std::string stored, std::string wanted,
                                 bool removes) {
            const std::filesystem::path file = folder / path_from_text(path);
            BlessChange change{path_text(file) + ": " + (removes ? "removed" : "written"), 0,
                               stored.size(), wanted};
            out.rewrites.push_back(
                {file, std::move(stored), std::move(wanted), {std::move(change)}, removes});
        };
        std::size_t w = 0;
        std::size_t g = 0;
        const std::vector<TreeEntry>& wanted = tree.entries;
        while (w < wanted.size() || g < actual.size()) {
            const bool only_wanted =
                g == actual.size() || (w < wanted.size() && wanted[w].path < actual[g].path);
            const bool only_actual =
                !only_wanted && (w == wanted.size() || actual[g].path < wanted[w].path);
            const TreeEntry* expected = only_actual ? nullptr : &wanted[w++];
            const TreeEntry* there = only_wanted ? nullptr : &actual[g++];
            const TreeEntry& entry = there != nullptr ? *there : *expected;
            if (entry.kind != TreeEntry::Kind::file ||
                (expected != nullptr && there != nullptr && expected->kind != there->kind)) {
                if (expected != nullptr && there != nullptr && expected->kind == there->kind &&
                    expected->bytes == there->bytes)
                    continue;
                out.refused.push_back(lead + entry.path + " is " +
                                      std::string(tree_kind_name(entry.kind)) + ": " +
                                      not_rewritten("a tree's links, FIFOs and empty folders"));
                continue;
            }
            if (there == nullptr) {
                rewrite(expected->path, expected->bytes, "", true);
                continue;
            }
            if (expected == nullptr) {
                rewrite(there->path, "", there->bytes, false);
                continue;
            }
            if (match_text(LenientText(expected->bytes).view(), LenientText(there->bytes).view(),
                           with)
                    .matched)
                continue;
            BlessedText blessed = bless_text(expected->bytes, there->bytes, with);
            if (!blessed.text) {
                out.refused.push_back(lead + entry.path + ": " + not_rewritten(blessed.why_not));
                continue;
            }
            rewrite(there->path, expected->bytes, std::move(*blessed.text), false);
        }
    }

    CaseFile c_;
};

class TranscriptCase final : public Case {
  public:
    TranscriptCase(Transcript transcript, std::string text)
        : transcript_(std::move(transcript)), text_(std::move(text)) {}

    [[nodiscard]] bool runs_here() const override {
        return transcript_.commands.empty() ||
               std::any_of(
                   transcript_.commands.begin(), transcript_.commands.end(),
                   [](const TranscriptCommand& step) { return applies_here(step.platforms); });
    }

    [[nodiscard]] std::vector<LeftOut> left_out(std::string_view shown) const override {
        std::vector<LeftOut> out;
        std::uint32_t last_block = 0;
        for (const TranscriptCommand& step : transcript_.commands) {
            if (!applies_here(step.platforms) && step.block_line != last_block)
                out.push_back({std::string(shown) + ":" + std::to_string(step.block_line),
                               "console block, platforms " + joined(step.platforms)});
            last_block = step.block_line;
        }
        return out;
    }

    [[nodiscard]] std::size_t bytes_read() const override { return text_.size(); }

    [[nodiscard]] Outcome run(bool every_step) const override {
        return transcript_outcome(transcript_, every_step);
    }

    [[nodiscard]] BlessOutcome write(const Outcome& outcome) const override {
        BlessOutcome out;
        const std::string& name = transcript_.path;
        std::vector<BlessChange> changes;
        for (const ExpectationVerdict& verdict : outcome.verdicts) {
            if (verdict.state != ExpectationVerdict::State::unmet) continue;
            const TranscriptCommand& step = transcript_.commands.at(verdict.step);
            const std::string where = transcript_step_name(name, step);
            if (verdict.expectation == "status") {
                if (!verdict.actual) {
                    out.refused.push_back(where + ": " + not_rewritten(verdict.problem));
                    continue;
                }
                auto change =
                    write_command_status(text_, transcript_, verdict.step, *verdict.actual, where);
                if (const auto* why = std::get_if<std::string>(&change)) {
                    out.refused.push_back(where + ": status: " + not_rewritten(*why));
                    continue;
                }
                changes.push_back(std::get<BlessChange>(std::move(change)));
                continue;
            }
            if (verdict.expectation != "output" || !verdict.actual) continue;
            BlessedText blessed = bless_text(step.output, *verdict.actual, outcome.substitutions);
            if (!blessed.text) {
                out.refused.push_back(where + ": output: " + not_rewritten(blessed.why_not));
                continue;
            }
            auto change =
                write_command_output(text_, transcript_, verdict.step, *blessed.text, where);
            if (const auto* why = std::get_if<std::string>(&change)) {
                out.refused.push_back(where + ": output: " + not_rewritten(*why));
                continue;
            }
            changes.push_back(std::get<BlessChange>(std::move(change)));
        }
        if (outcome.stopped) out.refused.push_back(stop_refusal(name, outcome.stop_message));
        if (!changes.empty()) {
            std::string wanted = with_all_changes(text_, changes);
            out.rewrites.push_back(
                {path_from_text(name), text_, std::move(wanted), std::move(changes)});
        }
        return out;
    }

  private:
    Transcript transcript_;
    std::string text_;
};

CaseRead read_case_file(const std::filesystem::path& path, const FolderListing* listing) {
    std::optional<SiblingsListed> listed;
    if (listing != nullptr) {
        std::filesystem::path stem = path;
        stem.replace_extension();
        const auto has = [&](const char* extension) {
            std::filesystem::path sibling = stem;
            sibling += extension;
            return listing->may_hold(sibling);
        };
        listed =
            SiblingsListed{has(".stdin"), has(".stdout"), has(".stderr"), has(".in"), has(".out")};
    }
    auto read = read_case(path, listed, project_folder_settings_path());
    if (const auto* error = std::get_if<FormatError>(&read)) return unread(*error);
    CaseRead out;
    out.read = std::make_shared<const CaseFileCase>(std::get<CaseFile>(std::move(read)));
    return out;
}

CaseRead read_transcript_file(const std::filesystem::path& path, const FolderListing*) {
    const std::string name = path_text(path);
    std::string text;
    if (const std::string error = read_whole_file(path, text); !error.empty())
        return unread(FormatError{name, 0, 0, "cannot read: " + error});
    auto parsed = parse_transcript(text, name);
    if (const auto* error = std::get_if<FormatError>(&parsed)) return unread(*error);
    CaseRead out;
    out.read = std::make_shared<const TranscriptCase>(std::get<Transcript>(std::move(parsed)),
                                                      std::move(text));
    return out;
}

// Every .toml file is a case but a folder's settings.
std::optional<std::string> holds_no_case_if_settings(const std::filesystem::path& path) {
    if (path.filename() == path_from_text(folder_settings_name))
        return "is the settings of its folder of cases (" + std::string(folder_settings_name) +
               "), not a case";
    return std::nullopt;
}

std::optional<std::string> without_console_block(const std::filesystem::path& path) {
    std::string text;
    if (const std::string why = read_whole_file(path, text); !why.empty())
        return "cannot read: " + why;
    if (!has_console_block(text)) return std::string("holds no ```console block");
    return std::nullopt;
}

constexpr std::string_view case_file_companions[] = {".stdin", ".stdout", ".stderr"};
constexpr std::string_view case_file_companion_folders[] = {".in", ".out"};

const std::array<CaseFormat, 2> formats = {{
    {"golden_cases", ".toml", "a case file (.toml)", false, case_file_companions,
     holds_no_case_if_settings, read_case_file, " (the case does not read, so it is not run)",
     folder_settings_name, case_file_companion_folders},
    {"golden_docs",
     ".md",
     "a Markdown file (.md)",
     true,
     {},
     without_console_block,
     read_transcript_file,
     " (the file does not read, so it is not run)",
     {},
     {}},
}};

}  // namespace

void FolderListing::add(const std::filesystem::path& path) { entries_.push_back(folded(path)); }

void FolderListing::sort() { std::sort(entries_.begin(), entries_.end()); }

bool FolderListing::may_hold(const std::filesystem::path& path) const {
    return std::binary_search(entries_.begin(), entries_.end(), folded(path));
}

std::span<const CaseFormat> case_formats() { return formats; }

const CaseFormat* format_of(const std::filesystem::path& path) {
    const std::filesystem::path extension = path.extension();
    for (const CaseFormat& format : formats)
        if (extension == format.extension) return &format;
    return nullptr;
}

const CaseFormat* format_of_suite(std::string_view suite) {
    for (const CaseFormat& format : formats)
        if (suite == format.suite) return &format;
    return nullptr;
}

std::optional<std::filesystem::path> case_of_companion_folder(const std::filesystem::path& path) {
    for (std::filesystem::path at = path; at.has_relative_path() && at != at.parent_path();
         at = at.parent_path()) {
        for (const CaseFormat& format : formats) {
            for (const std::string_view companion : format.companion_folders) {
                if (at.extension() != companion) continue;
                std::filesystem::path case_file = at;
                case_file.replace_extension(format.extension);
                std::error_code error;
                if (std::filesystem::is_regular_file(case_file, error)) return case_file;
            }
        }
    }
    return std::nullopt;
}

Outcome unread_outcome(const CaseRead& read) {
    return unreadable_outcome(read.error_file, read.error_line, read.error);
}

BlessOutcome bless_file(const std::filesystem::path& path) {
    const CaseFormat* format = format_of(path);
    if (format == nullptr)
        return {{}, {path_text(path) + ": neither a case file (.toml) nor a Markdown file (.md)"}};
    const CaseRead read = format->read(path, nullptr);
    if (!read.read) return {{}, {read.error + std::string(format->not_run)}};
    if (!read.read->runs_here()) return {};  // made for another system: not run here
    return read.read->write(read.read->run(true));
}

}  // namespace golden_live
