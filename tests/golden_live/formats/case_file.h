// The case file format: one TOML file is one run of the tool in a sandbox home of its own, with
// its fixtures and what is expected of the run. Parsed into one plain structure; every default
// is set here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "case_rewrite.h"
#include "child_process.h"
#include "failing_calls.h"
#include "home_fixtures.h"
#include "text_match.h"

namespace golden_live {

/// Where a case file or a transcript is wrong: `file:line:column: what`. Line and column are
/// 1-based; 0 when the error concerns the file as a whole.
struct FormatError {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string what;

    [[nodiscard]] std::string text() const;
};

/// How the run must end.
struct ExpectedStatus {
    enum class Kind { exit_code, success, failure, signal };
    Kind kind = Kind::exit_code;
    std::int64_t code = 0;
    std::string signal;  ///< for Kind::signal, the one it dies of: "SIGHUP"
};

/// A stream expectation and where it came from (inline in the case, or a sibling file).
struct ExpectedText {
    std::string text;
    std::string source;  ///< "expect.stdout", or the sibling file's path
    /// Where an inline expectation's string starts in the case (1-based, columns in code
    /// points); 0 for a sibling file.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    /// The line of its key in the case (`stdout = ...`); 0 for a sibling file.
    std::uint32_t key_line = 0;
    bool unordered = false;  ///< its lines may come in any order (expect.unordered)
    [[nodiscard]] bool is_inline() const noexcept { return line != 0; }
};

/// A file expected after the run: its content (with elisions), or nullopt for "must not exist".
struct ExpectedFile {
    std::string path;  ///< relative to the home, "/"-separated
    std::optional<std::string> content;
    std::uint32_t line = 0;  ///< of its key in the case
    bool unordered = false;  ///< its lines may come in any order (expect.unordered)
};

/// A signal the case sends the tool: after its delay, and then, unless the case says
/// `wait = "delay"` (or it is KILL), once the tool shows it blocked or caught where the system
/// shows that (see RunningChild::wait_until_handled).
struct SignalToSend {
    ChildSignal signal = ChildSignal::terminate;
    std::string name;  ///< as the case writes it: "TERM"
    std::chrono::milliseconds after{0};
    bool until_handled = true;  ///< wait = "handled"; false for "delay"
    std::uint32_t line = 0;
};

/// A folder whose entries after the run must be exactly these names (expect.directories).
struct ExpectedDirectory {
    std::string path;                ///< relative to the home, "/"-separated
    std::vector<std::string> names;  ///< its entries, sorted
    std::uint32_t line = 0;          ///< of its key in the case
};

/// An expectation the case is known to miss: the case passes while exactly that one fails.
struct ExpectedCaseFailure {
    /// As the case names it: "status", "stdout", "stderr", "json", "json_absent" or
    /// "files.<path>" or "directories.<path>".
    std::string expectation;
    std::string reason;  ///< the tracked bug
    std::uint32_t line = 0;
};

/// A value read from a case and the place of its key (1-based; line 0 when the case leaves the
/// key out), which failures and blessing name.
template <typename T>
struct Located {
    T value{};
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    Located& operator=(T given) {
        value = std::move(given);
        return *this;
    }
};

struct CaseFile {
    std::string path;  ///< as given to the reader; failures name it
    Located<std::vector<std::string>> args{{}, 1, 1};
    std::optional<std::string> cwd;  ///< relative to the home, "/"-separated
    std::string stdin_text;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> env_remove;
    std::vector<FileFixture> files;        ///< fixtures: files, links, FIFOs, in key order
    std::vector<std::string> directories;  ///< fixtures: empty directories, made first
    std::vector<ModeFixture> modes;        ///< set last, after every other fixture
    std::optional<RegistryFixture> registry;
    std::optional<SignalToSend> signal;
    /// How long the run may take, in place of GOLDEN_LIVE_TIMEOUT's limit.
    Located<std::optional<std::chrono::milliseconds>> time_limit;
    /// System calls made to fail (Linux only: a case with them runs there alone).
    Located<std::vector<FailingCall>> fail;
    /// Where the case runs ("linux", "macos", "windows", "posix"); empty means everywhere.
    Located<std::vector<std::string>> platforms;

    Located<ExpectedStatus> status;  ///< exit code 0 unless the case says otherwise
    std::optional<ExpectedText> stdout_text;
    std::optional<ExpectedText> stderr_text;
    Located<std::optional<std::string>> json;  ///< a document stdout must hold
    Located<std::vector<std::string>> json_absent;
    std::vector<ExpectedFile> expected_files;
    std::vector<ExpectedDirectory> expected_directories;
    std::optional<ExpectedCaseFailure> expected_failure;
    /// The case's own tokens ([redactions]), each at its key; a token of the folder's of the
    /// same name gives way to it.
    std::vector<Located<Redaction>> redactions;
    /// Bytes read for it from disk (the case file and its siblings), for whoever keeps it.
    std::size_t bytes_read = 0;
};

/// The settings of a folder of cases, `golden_cases.toml`: the tokens it gives its cases.
struct FolderSettings {
    std::string path;  ///< as given to the reader
    std::vector<Located<Redaction>> redactions;
};

/// The name of a folder's settings file, which no discovery takes for a case.
inline constexpr std::string_view folder_settings_name = "golden_cases.toml";

/// Parses a folder's settings from their text; `path` names them in errors.
std::variant<FolderSettings, FormatError> parse_folder_settings(std::string_view text,
                                                                std::string_view path);

/// Reads `golden_cases.toml` at `path`; no file there is no settings (empty, not an error).
std::variant<FolderSettings, FormatError> read_folder_settings(const std::filesystem::path& path);

/// What the tokens of expected text stand for, as far as a case's file tells: the suite's own
/// that a case's file can name ahead of its run (`[TOOL]`, `[ROOT]`), then `folder`'s, then the
/// case's own, a later one of a name replacing an earlier. `[HOME]` and `[EXE]` are the run's.
std::vector<Redaction> tokens_of(const std::vector<Redaction>& suite,
                                 const std::vector<Located<Redaction>>& folder,
                                 const std::vector<Located<Redaction>>& own);

/// The siblings a case may take text from: `<case>.stdin`, `<case>.stdout`, `<case>.stderr`.
struct CaseSiblings {
    std::optional<std::string> stdin_text;
    std::optional<std::string> stdout_text;
    std::optional<std::string> stderr_text;
};

/// Parses a case from its text; `path` names it in errors. Every key is checked: an unknown
/// key, a wrong type, a path that is absolute or leaves the home, an expectation given both
/// inline and as a sibling are errors at the key's position.
std::variant<CaseFile, FormatError> parse_case(std::string_view text, std::string_view path,
                                               const CaseSiblings& siblings = {});

/// Which siblings a listing of a case's folder may hold: those it cannot hold are not looked for.
struct SiblingsListed {
    bool stdin_file = false;
    bool stdout_file = false;
    bool stderr_file = false;
};

/// Reads the siblings of the case at `path` (`<case>.stdin`, `.stdout`, `.stderr`) that exist;
/// with `listed`, only those it names are looked for.
std::variant<CaseSiblings, FormatError> read_case_siblings(
    const std::filesystem::path& path, const std::optional<SiblingsListed>& listed = {});

/// Reads `<case>.toml` and its siblings from disk, then parses it.
std::variant<CaseFile, FormatError> read_case(const std::filesystem::path& path,
                                              const std::optional<SiblingsListed>& listed = {});

/// A stream expectation's new text ("stdout" or "stderr"), as blessing gives it.
struct StreamValue {
    std::string_view stream;
    std::string text;
};

/// Writes `values` back into the case `c` read from `text` at `path` with `siblings`: an inline
/// string is spliced into the text in the form it was written, a sibling file is rewritten
/// whole. The case's own changes go into `out` only when every choice of them (a review may
/// take any) reads back as the same case with just those streams new; what cannot be written
/// is said in `out.refused`.
void write_case_streams(const std::filesystem::path& path, std::string_view text, const CaseFile& c,
                        const CaseSiblings& siblings, const std::vector<StreamValue>& values,
                        BlessOutcome& out);

/// A TOML string literal holding `value` in the form of `original` (the literal it replaces):
/// basic or literal, on one line or many. Where that form cannot hold the value (a literal
/// string with a quote or a control character), the basic string of the same shape.
std::string toml_string_like(std::string_view original, std::string_view value);

/// One past the end of the TOML string literal (any of its four forms) that starts at `begin`;
/// nullopt when none starts there or it does not close (a one-line string closes on its line).
std::optional<std::size_t> toml_string_end(std::string_view text, std::size_t begin);

/// The platforms a case or a console block may name.
inline constexpr std::string_view platform_names[] = {"linux", "macos", "windows", "posix"};

/// Whether a case or block for `platforms` runs on this system: it names none, names this
/// system, or names "posix" and this is a POSIX system.
bool applies_here(const std::vector<std::string>& platforms);

/// A signal a case or a transcript may send, by the name it writes: a ChildSignal's name without
/// its SIG ("TERM").
std::optional<ChildSignal> signal_named(std::string_view name);

/// `300ms` or `2s` as a duration; nullopt when it is not a whole number followed by ms or s, or
/// is over an hour.
std::optional<std::chrono::milliseconds> duration_of(std::string_view text);

/// A time limit of a case or a console block (`time_limit`): a duration above 0; nullopt for
/// anything else.
std::optional<std::chrono::milliseconds> time_limit_of(std::string_view text);

/// What a time limit that is not one (see time_limit_of) is told.
inline constexpr std::string_view time_limit_rule =
    "a duration above 0 such as \"1500ms\" or \"2s\", at most an hour";

/// The largest file a fixture's size may ask for: 1 GiB.
inline constexpr std::uint64_t max_fixture_size = std::uint64_t{1} << 30;

/// A fixture's size: a whole number of bytes, or of KiB or MiB ("17MiB"), at most
/// max_fixture_size; nullopt for anything else.
std::optional<std::uint64_t> fixture_size_of(std::string_view text);

/// A mode: three or four octal digits ("0444", "755"); nullopt for anything else.
std::optional<std::uint32_t> mode_of(std::string_view text);

}  // namespace golden_live
