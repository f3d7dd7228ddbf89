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
#include "tree_fixtures.h"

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
    /// Where its value (the content's string, or false) starts in the case, for blessing.
    std::uint32_t value_line = 0;
    std::uint32_t value_column = 0;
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
    /// Where its array starts in the case, for blessing.
    std::uint32_t value_line = 0;
    std::uint32_t value_column = 0;
};

/// A tree of a case: a folder beside it whose entries it lays into the home (tree_in,
/// `<case>.in/`) or expects there after the run (expect.tree_out, `<case>.out/`).
struct CaseTree {
    std::string source;  ///< the folder, as the case's path names it
    std::vector<TreeEntry> entries;
    std::uint32_t line = 0;  ///< of its key in the case; 0 for `<case>.in/` or `<case>.out/`
};

/// An expectation the case is known to miss: the case passes while exactly that one fails.
struct ExpectedCaseFailure {
    /// As the case names it: "status", "stdout", "stderr", "json", "json_absent" or
    /// "files.<path>", "directories.<path>" or "tree".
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
    /// The folder's defaults file that gave it, when the case inherits it; empty when the case
    /// itself sets it or leaves it out.
    std::string file{};

    /// The file its key stands in: `file`, else the case at `case_path`.
    [[nodiscard]] const std::string& where(const std::string& case_path) const {
        return file.empty() ? case_path : file;
    }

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
    Located<std::vector<std::string>> env_remove;
    /// The tool gets only the suite's own variables (clean_environment_kept) and `env`.
    Located<bool> clean_env;
    /// Fixtures: files, links, FIFOs, in key order (an inherited one names its file).
    std::vector<FileFixture> files;
    std::vector<std::string> directories;  ///< fixtures: empty directories, made first
    std::vector<ModeFixture> modes;        ///< set last, after every other fixture
    std::optional<RegistryFixture> registry;
    /// Fixtures: the tree laid into the home before every other fixture (read by read_case).
    std::optional<CaseTree> tree_in;
    /// The folders tree_in and expect.tree_out name, relative to the case's folder, as written
    /// (line 0: not named).
    Located<std::string> tree_in_key;
    Located<std::string> tree_out_key;
    /// Where [registry] stands when the case inherits it: the folder's defaults file.
    std::string registry_file;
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
    /// The tree the home (or expect.tree_at) must hold after the run (read by read_case).
    std::optional<CaseTree> tree_out;
    Located<std::string> tree_at;  ///< relative to the home; empty: the home
    std::optional<ExpectedCaseFailure> expected_failure;
    /// The case's own tokens ([redactions]), each at its key; a token of the folder's of the
    /// same name gives way to it.
    std::vector<Located<Redaction>> redactions;
    /// The tokens its folders' defaults give it, a nearer folder's of a name winning, each
    /// naming its file; nullopt for a case read from text alone, which takes the project's
    /// folder of cases' (see inherit_folder_settings).
    std::optional<std::vector<Located<Redaction>>> folder_redactions;
    /// Bytes read for it from disk (the case file and its siblings), for whoever keeps it.
    std::size_t bytes_read = 0;
};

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
    bool in_folder = false;   ///< `<case>.in/`
    bool out_folder = false;  ///< `<case>.out/`
};

/// Reads the siblings of the case at `path` (`<case>.stdin`, `.stdout`, `.stderr`) that exist;
/// with `listed`, only those it names are looked for.
std::variant<CaseSiblings, FormatError> read_case_siblings(
    const std::filesystem::path& path, const std::optional<SiblingsListed>& listed = {});

/// Reads the tree under `folder` as a case's tree (see CaseTree): within list_tree's bounds, and,
/// for `fixtures`, each link's target a relative path that stays within the home. Its errors
/// name the entry.
std::variant<CaseTree, FormatError> read_case_tree(const std::filesystem::path& folder,
                                                   bool fixtures);

/// Reads `<case>.toml` and its siblings (its trees among them) from disk, parses it and gives it
/// what its folders' defaults give (folder_settings_for, with `outermost`).
std::variant<CaseFile, FormatError> read_case(const std::filesystem::path& path,
                                              const std::optional<SiblingsListed>& listed = {},
                                              const std::filesystem::path& outermost = {});

/// The name of a folder's defaults file: it gives every case in its folder and below what it
/// sets, and holds no case itself.
inline constexpr std::string_view folder_settings_name = "golden_cases.toml";

/// What a folder's defaults file gives the cases under it. A case inherits each key it leaves
/// out from the nearest folder that sets it; env and files are merged name by name, the nearer
/// folder's (and the case's own) winning.
struct FolderSettings {
    std::string path;  ///< of the defaults file, as read; failures of what it gives name it
    std::vector<std::pair<std::string, std::string>> env;
    Located<std::optional<std::vector<std::string>>> env_remove;
    Located<std::optional<bool>> clean_env;
    std::vector<FileFixture> files;
    Located<std::optional<RegistryFixture>> registry;
    Located<std::optional<std::chrono::milliseconds>> time_limit;
    Located<std::vector<std::string>> platforms;  ///< empty: not set here
    std::vector<Located<Redaction>> redactions;   ///< [redactions]: the tokens it gives
};

/// Parses a folder's defaults from its text, as strictly as a case: `path` names it in errors.
std::variant<FolderSettings, FormatError> parse_folder_settings(std::string_view text,
                                                                std::string_view path);

/// Reads the folder's defaults file at `path`; no file there is no defaults (empty, not an
/// error).
std::variant<FolderSettings, FormatError> read_folder_settings(const std::filesystem::path& path);

/// The defaults files that apply to the case at `case_path`, the nearest first: its folder's
/// and each parent's up to the first folder holding `.git` (the project's root) or the root of
/// the file system; then `outermost`, when given and not among them (the project's folder of
/// cases' defaults, which a case named from outside the project takes too). The first that
/// does not read is the error.
std::variant<std::vector<FolderSettings>, FormatError> folder_settings_for(
    const std::filesystem::path& case_path, const std::filesystem::path& outermost = {});

/// Gives the case what it leaves out from `chain` (the nearest first; see FolderSettings).
/// Inherited values keep the file and line that set them.
void inherit_folder_settings(CaseFile& c, const std::vector<FolderSettings>& chain);

/// An expectation's new value as blessing gives it: a stream's text ("stdout" or "stderr"), or
/// expect.status's value as TOML writes it ("status": `3`, `"SIGHUP"`).
struct StreamValue {
    std::string_view stream;
    std::string text;
};

/// Writes `values` back into the case `c` read from `text` at `path` with `siblings`: an inline
/// string is spliced into the text in the form it was written, a sibling file is rewritten
/// whole, a status replaces the value of its key (or opens [expect] when the case has none). The
/// case's own changes go into `out` only when every choice of them (a review may take any) reads
/// back as the same case with just those streams new; what cannot be written is said in
/// `out.refused`.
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
