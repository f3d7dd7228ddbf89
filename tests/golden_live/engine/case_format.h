// The formats cases are written in, as the driver and blessing see them: which files each takes,
// reading one into a case, running a case into its Outcome and writing an outcome's new values
// back into its files. A format is one row of case_formats(); the driver knows no other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "case_rewrite.h"
#include "outcome.h"

namespace golden_live {

/// Every entry a listing of a folder met, to rule out a case's companion files without looking
/// for each. Names are compared without regard to ASCII case, as a folder on Windows or macOS
/// may hold them: a companion the listing may hold is still looked for, so the file system
/// decides, as it does for any path.
class FolderListing {
  public:
    void add(const std::filesystem::path& path);
    void sort();
    /// Whether the listing may hold `path`.
    [[nodiscard]] bool may_hold(const std::filesystem::path& path) const;

  private:
    std::vector<std::string> entries_;
};

/// A file or a console block made for other systems: where it stands and what it names.
struct LeftOut {
    std::string where;
    std::string why;
};

/// A case as its format read it, ready to run.
class Case {
  public:
    virtual ~Case() = default;
    /// Whether any of it runs on this system.
    [[nodiscard]] virtual bool runs_here() const = 0;
    /// What of it is made for other systems, each named from `shown` (its file as people see it).
    [[nodiscard]] virtual std::vector<LeftOut> left_out(std::string_view shown) const = 0;
    /// The bytes read from disk for it.
    [[nodiscard]] virtual std::size_t bytes_read() const = 0;
    /// Lays its fixtures, runs the tool and judges every expectation; with `every_step`, a
    /// transcript goes on past a command that failed.
    [[nodiscard]] virtual Outcome run(bool every_step) const = 0;
    /// The write mode: the case's files as the new values of its unmet text expectations leave
    /// them (the lines that still match keep their elisions), and the unmet expectations that
    /// stay as they are (a status, JSON, a file, what a format cannot write back).
    [[nodiscard]] virtual BlessOutcome write(const Outcome& outcome) const = 0;
};

/// A read case, or where its file is wrong.
struct CaseRead {
    std::shared_ptr<const Case> read;
    std::string error;  ///< `file:line:column: what` when it does not read
    std::string error_file;
    std::uint32_t error_line = 0;
};

/// One format: which files it takes, and how one is read.
struct CaseFormat {
    const char* suite;             ///< the runner's suite of its tests: "golden_cases"
    std::string_view extension;    ///< of the files it takes: ".toml"
    std::string_view description;  ///< "a case file (.toml)"
    /// Its files are the project's documents too (README.md, docs/*.md), named from the
    /// project rather than from the cases folder.
    bool documents = false;
    /// The files of a case beside it, named by their extension in place of its own
    /// (`<case>.stdout`): a change to one touches the case.
    std::span<const std::string_view> companions;
    /// Why a file with the extension holds no case, if it does not (a Markdown file without a
    /// console block: "holds no ```console block").
    std::optional<std::string> (*holds_none)(const std::filesystem::path& path) = nullptr;
    /// Reads the file at `path`; `listing`, when discovery listed its folder, rules out the
    /// companions it does not hold.
    CaseRead (*read)(const std::filesystem::path& path, const FolderListing* listing) = nullptr;
    /// What the write mode adds to a read error: " (the case does not read, so it is not run)".
    std::string_view not_run;
    /// The name of a file that gives the cases of its folder and below their defaults, and
    /// holds no case ("golden_cases.toml"); empty when the format has none. Discovery leaves it
    /// out, and a change to it touches every case under its folder.
    std::string_view settings_file{};
    /// The folders of a case beside it, named likewise (`<case>.in/`, `<case>.out/`): discovery
    /// does not look for cases in them, and a change under one touches the case.
    std::span<const std::string_view> companion_folders{};
};

/// Every format, the case file's first.
std::span<const CaseFormat> case_formats();

/// The format taking files named like `path` (by its extension), or nullptr.
const CaseFormat* format_of(const std::filesystem::path& path);

/// The format whose tests run under `suite`, or nullptr.
const CaseFormat* format_of_suite(std::string_view suite);

/// The case whose companion folder (`<case>.in/`) holds `path`, or is `path`, when its case file
/// is there; nullopt for any other path.
std::optional<std::filesystem::path> case_of_companion_folder(const std::filesystem::path& path);

/// The outcome of a case whose file does not read: its error, at its place.
Outcome unread_outcome(const CaseRead& read);

/// The write mode over one file: reads it by its format, runs it as golden_cases runs it (a
/// transcript to its last command) and writes the new values back (see Case::write). A file
/// made for other systems only is not run.
BlessOutcome bless_file(const std::filesystem::path& path);

}  // namespace golden_live
