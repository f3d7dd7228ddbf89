// Finding the files of each case format, and naming them for the runner.
#include "case_discovery.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "platform.h"

namespace golden_live {
namespace {

// Turns folders, fixed project documents or paths named on the command line into lists of files,
// each tied to its format and to a test name. Discovery by format walks one folder; discovery by
// argument checks each path, collects files through Naming and then regroups them by format. Both
// end in sort_and_mark, since collisions can be judged only once a format's whole list is known
// and in a fixed order. A folder walk also fills one listing, shared by the files of formats with
// companions.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base) {
    std::string text = path_text(path.lexically_relative(base));
    // case_name searches for '/' and inside tests for "../", so both rely on this separator
    // whatever the platform writes.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

DiscoveredFile found(const std::filesystem::path& path, const std::filesystem::path& base) {
    DiscoveredFile file;
    file.path = path;
    file.relative = relative_text(path, base);
    file.name = case_name(file.relative);
    return file;
}

// Directory iteration has no specified order, and mark_collisions lets the first file of a clash
// keep the plain name. Sorting first gives a file the same test name on each run over the same
// tree.
void sort_and_mark(std::vector<DiscoveredFile>& files) {
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.relative < b.relative; });
    mark_collisions(files);
}

// The files under `folder` that may hold cases, every entry met added to `listing`: a case's
// trees hold the tool's files, never cases, so the walk does not enter them. `error` says what
// stopped the walk, if anything did.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder,
                                               FolderListing& listing, std::error_code& error) {
    std::vector<std::filesystem::path> files;
    // A folder that cannot be opened yields the end iterator with `error` set, so the result is
    // then empty.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        listing.add(it->path());
        if (it->is_directory(error)) {
            // This affects only the next increment: the folder is already in the listing, but
            // nothing below it will be.
            if (case_of_companion_folder(it->path())) it.disable_recursion_pending();
            continue;
        }
        files.push_back(it->path());
    }
    return files;
}

}  // namespace

std::string case_name(std::string_view relative_path) {
    const std::size_t slash = relative_path.rfind('/');
    const std::size_t dot = relative_path.rfind('.');
    // Only a dot after the last slash starts an extension: "v1.2/readme" keeps its whole text and
    // becomes "v1_2_readme". A dot at position 0 is kept too, so ".toml" becomes "_toml" and not
    // an empty name.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
        dot > 0)
        relative_path = relative_path.substr(0, dot);
    std::string name;
    for (const char c : relative_path) {
        // The test is by byte with explicit ranges, so it does not depend on the locale, and a
        // letter of two UTF-8 bytes becomes "__".
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name.empty() ? "_" : name;
}

// Works in two passes over a list already sorted. With "a-b.toml", "a_b.toml" and "a_b_2.toml",
// the first pass finds two files named "a_b": both get the message and the second becomes "a_b_2".
// The next pass sees that meet the third file's own name, which then becomes "a_b_2_3".
void mark_collisions(std::vector<DiscoveredFile>& files) {
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t k = 0; k < files.size(); ++k) by_name[files[k].name].push_back(k);
    for (auto& [name, indexes] : by_name) {
        if (indexes.size() < 2) continue;
        std::string all;
        for (const std::size_t k : indexes) all += (all.empty() ? "" : ", ") + files[k].relative;
        for (std::size_t n = 0; n < indexes.size(); ++n) {
            DiscoveredFile& file = files[indexes[n]];
            file.collision =
                "the files " + all + " all map to the test name '" + name + "': rename all but one";
            if (n > 0) file.name += "_" + std::to_string(n + 1);
        }
    }
    // A suffixed name may meet a name of its own; the check above runs once more for those.
    std::map<std::string, std::size_t> seen;
    for (std::size_t k = 0; k < files.size(); ++k) {
        auto [at, fresh] = seen.emplace(files[k].name, k);
        if (fresh) continue;
        const std::string why = "the files " + files[at->second].relative + " and " +
                                files[k].relative + " map to the test name '" + files[k].name +
                                "': rename one";
        // A message from the first pass is kept, as it already lists every file of that group.
        if (files[at->second].collision.empty()) files[at->second].collision = why;
        if (files[k].collision.empty()) files[k].collision = why;
        // The suffix here is the file's place in the whole list, counted from 1, not its place
        // within the clash as above.
        files[k].name += "_" + std::to_string(k + 1);
    }
}

std::vector<DiscoveredFile> discover_files(const CaseFormat& format,
                                           const std::filesystem::path& folder,
                                           const std::filesystem::path& project_root) {
    // Documents are named from the project because README.md and docs lie outside `folder`:
    // "tests/cases/x/y.md" gives "tests_cases_x_y", while a case file "x/y.toml" gives "x_y".
    const std::filesystem::path& base = format.documents ? project_root : folder;
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    if (format.documents) {
        candidates.push_back(project_root / "README.md");
        // Not recursive, unlike the walk of `folder`: Markdown files in subfolders of docs are not
        // candidates.
        for (auto it = std::filesystem::directory_iterator(project_root / "docs", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (it->path().extension() == format.extension) candidates.push_back(it->path());
        }
        error.clear();
    }
    auto listing = std::make_shared<FolderListing>();
    if (std::filesystem::is_directory(folder, error)) {
        for (const auto& path : files_under(folder, *listing, error))
            if (path.extension() == format.extension) candidates.push_back(path);
    }
    // Sorted before it is handed out, because the files hold it as a pointer to const and share
    // the one object.
    listing->sort();
    std::vector<DiscoveredFile> files;
    for (const auto& path : candidates) {
        if (format.holds_none(path)) continue;
        DiscoveredFile file = found(path, base);
        // Only the address is stored, so the format must outlive the files found.
        file.format = &format;
        if (!format.companions.empty()) file.listing = listing;
        files.push_back(std::move(file));
    }
    sort_and_mark(files);
    return files;
}

std::vector<DiscoveredFile> discover_case_files(const std::filesystem::path& directory) {
    return discover_files(*format_of("case.toml"), directory, directory);
}

std::vector<DiscoveredFile> discover_transcripts(const std::filesystem::path& project_root) {
    return discover_files(*format_of("transcript.md"), project_root / "tests" / "cases",
                          project_root);
}

std::vector<DiscoveredFile> NamedFiles::of(const CaseFormat& format) const {
    std::vector<DiscoveredFile> out;
    // Formats are compared by address, not by content: `format` must be the same object that
    // discovery stored in the file.
    for (const DiscoveredFile& file : files)
        if (file.format == &format) out.push_back(file);
    return out;
}

namespace {

// A path with its links and dots resolved as far as it exists; empty when that fails.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return {};
    return canonical;
}

// `path` relative to `base` when it lies under it ("/"-separated), else nothing; both resolved.
std::optional<std::string> inside(const std::filesystem::path& path,
                                  const std::filesystem::path& base) {
    if (path.empty() || base.empty()) return std::nullopt;
    const std::string text = relative_text(path, base);
    // An empty text means no relative path exists, as between two drives, and "." is the base
    // itself. The slash in "../" matters: a folder named "..x" inside the base still counts as
    // inside.
    if (text.empty() || text == "." || text.starts_with("../") || text == "..") return std::nullopt;
    return text;
}

std::string generic_text(const std::filesystem::path& path) {
    std::string text = path_text(path.lexically_normal());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Collects files across all the arguments of one call. `seen` spans them all, so a file named
// directly and met again in a folder is added once. It writes into the caller's `out`, which must
// outlive it.
struct Naming {
    std::filesystem::path cases_directory;  // both resolved
    std::filesystem::path project_root;
    NamedFiles& out;
    std::set<std::filesystem::path> seen;
    void add(const std::filesystem::path& path, const CaseFormat& format,
             std::shared_ptr<const FolderListing> listing = {}) {
        const std::filesystem::path key = resolved(path);
        // When resolving fails the path as given serves as the key; otherwise all such files would
        // share the empty key and only the first would be kept.
        if (!seen.insert(key.empty() ? path : key).second) return;
        DiscoveredFile file;
        file.path = path;
        const auto relative = inside(key, format.documents ? project_root : cases_directory);
        // The resolved path serves only for comparing and naming; `path` stays as given. A file
        // outside its base is named from that text, so "./a/../b.toml" gives "b.toml".
        file.relative = relative ? *relative : generic_text(path);
        file.name = case_name(file.relative);
        file.format = &format;
        if (!format.companions.empty()) file.listing = std::move(listing);
        out.files.push_back(std::move(file));
    }
    void add_folder(const std::filesystem::path& folder) {
        auto listing = std::make_shared<FolderListing>();
        std::error_code error;
        std::vector<std::filesystem::path> found = files_under(folder, *listing, error);
        // A walk that stops midway is reported, yet the files met before the stop are still added.
        if (error) out.errors.push_back(path_text(folder) + ": cannot list: " + error.message());
        // When two links lead to one file, the first in this order is the one kept.
        std::sort(found.begin(), found.end());
        listing->sort();
        for (const auto& path : found) {
            const CaseFormat* format = format_of(path);
            // Files without cases are passed over silently here, while one named directly on the
            // command line is an error.
            if (format != nullptr && !format->holds_none(path)) add(path, *format, listing);
        }
    }
};

// "neither a case file (.toml), a Markdown file (.md) nor a folder"
std::string taken_by_no_format() {
    std::string out = "neither ";
    for (const CaseFormat& format : case_formats()) out += std::string(format.description) + ", ";
    // Drops the ", " left after the last description.
    out.resize(out.size() - 2);
    return out + " nor a folder";
}

}  // namespace

NamedFiles discover_named(const std::vector<std::string>& paths,
                          const std::filesystem::path& cases_directory,
                          const std::filesystem::path& project_root) {
    NamedFiles out;
    // The bases are resolved like each file's key, so a project reached through a link still
    // contains its files.
    Naming naming{resolved(cases_directory), resolved(project_root), out, {}};
    for (const std::string& given : paths) {
        const std::filesystem::path path = path_from_text(given);
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (status.type() == std::filesystem::file_type::directory) {
            const std::size_t before = out.files.size();
            naming.add_folder(path);
            if (out.files.size() == before)
                out.errors.push_back(given +
                                     ": holds no case file and no Markdown file with a "
                                     "```console block");
        } else if (status.type() == std::filesystem::file_type::not_found) {
            out.errors.push_back(given + ": no such file or folder");
        } else if (const CaseFormat* format = format_of(path); format == nullptr) {
            out.errors.push_back(given + ": " + taken_by_no_format());
        } else if (const auto why = format->holds_none(path)) {
            out.errors.push_back(given + ": " + *why);
        } else {
            naming.add(path, *format);
        }
    }
    // Each format's files in order, the formats in theirs.
    std::vector<DiscoveredFile> files;
    // Sorting and marking run for each format apart, so files of different formats may share a
    // test name without colliding.
    for (const CaseFormat& format : case_formats()) {
        std::vector<DiscoveredFile> of_format = out.of(format);
        sort_and_mark(of_format);
        files.insert(files.end(), of_format.begin(), of_format.end());
    }
    // Replaced only after the loop, since out.of reads the old list on each turn.
    out.files = std::move(files);
    return out;
}

}  // namespace golden_live
