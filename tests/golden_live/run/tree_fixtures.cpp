// Reading a case's trees within their bounds, and laying a tree of fixtures inside the home.
#include "tree_fixtures.h"

#include <algorithm>

#include "fixture_files.h"
#include "home_fixtures.h"
#include "platform.h"

namespace golden_live {

// Turns a directory into a bounded, sorted list of entries, and lays such a list out again under a
// home. list_tree walks the directory once and then works out which folders hold nothing, since
// only those become entries; the rest are implied by the paths below them. A failure clears the
// entries and fills error and error_path, so error has to be checked before the list is used.
// lay_tree_inside_home passes each entry on to the fixture helpers in list order.
std::string_view tree_kind_name(TreeEntry::Kind kind) {
    switch (kind) {
        case TreeEntry::Kind::file:
            return "a file";
        case TreeEntry::Kind::link:
            return "a link";
        case TreeEntry::Kind::fifo:
            return "a FIFO";
        case TreeEntry::Kind::folder:
            return "a folder";
    }
    return "an entry";
}

TreeListing list_tree(const std::filesystem::path& folder, std::string_view left_out) {
    namespace fs = std::filesystem;
    TreeListing out;
    std::uint64_t bytes = 0;
    std::error_code error;
    // A folder is an entry when nothing but the left-out entry lies under it.
    std::vector<std::string> folders;
    // Parent paths of the entries met, with repeats: a/b/c.txt adds a/b.
    std::vector<std::string> holding;
    const auto named = [&](const fs::path& path) {
        return path_text(path.lexically_relative(folder).generic_string());
    };
    // Drops what was gathered so far, so a listing with an error never carries a partial tree.
    const auto wrong = [&](const std::string& path, const std::string& what) {
        out.entries.clear();
        out.error_path = path_text(folder / path_from_text(path));
        out.error = what;
        return out;
    };
    // Default options: links to folders are not entered, and a folder that denies permission ends
    // the walk with an error.
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = named(it->path());
        // symlink_status looks at the link itself; status would report its target's kind, and the
        // link case below would not be reached.
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (path == left_out) continue;
        if (const std::size_t slash = path.rfind('/'); slash != std::string::npos)
            holding.push_back(path.substr(0, slash));
        TreeEntry entry;
        entry.path = path;
        switch (status.type()) {
            case fs::file_type::directory:
                folders.push_back(path);
                // Continues the outer loop: whether this folder becomes an entry is known only
                // after the walk.
                continue;
            case fs::file_type::regular: {
                FileRead read = read_file(it->path());
                if (!read.error.empty()) return wrong(path, "cannot read: " + read.error);
                bytes += read.bytes.size();
                // The sum includes the file just read; exactly 64 MiB still passes.
                if (bytes > max_tree_bytes)
                    return wrong(path, "the tree's files pass " +
                                           std::to_string(max_tree_bytes >> 20) +
                                           " MiB together, the most a tree may hold");
                entry.bytes = std::move(read.bytes);
                break;
            }
            case fs::file_type::symlink:
                entry.kind = TreeEntry::Kind::link;
                entry.bytes = path_text(fs::read_symlink(it->path(), error));
                if (error) return wrong(path, "cannot read the link: " + error.message());
                break;
            case fs::file_type::fifo:
                entry.kind = TreeEntry::Kind::fifo;
                break;
            default:
                return wrong(path, "is neither a file, a folder, a link nor a FIFO");
        }
        out.entries.push_back(std::move(entry));
        if (out.entries.size() + folders.size() > max_tree_entries)
            return wrong(path, "the tree passes " + std::to_string(max_tree_entries) +
                                   " entries, the most a tree may hold");
    }
    // Reached when opening, advancing or reading a status failed, so the error is placed at the
    // tree's root, not at an entry.
    if (error) {
        out.entries.clear();
        out.error_path = path_text(folder);
        out.error = "cannot list: " + error.message();
        return out;
    }
    // Every folder on the way to an entry holds something.
    std::sort(holding.begin(), holding.end());
    holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
    std::vector<std::string> nonempty;
    for (const std::string& path : holding) {
        // Starts at the full length, so a/b/c yields a/b/c, a/b and a; the test above 0 keeps
        // slash - 1 from wrapping.
        for (std::size_t slash = path.size(); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            nonempty.push_back(path.substr(0, slash));
    }
    // binary_search below needs this order; repeats do no harm.
    std::sort(nonempty.begin(), nonempty.end());
    for (const std::string& path : folders) {
        if (std::binary_search(nonempty.begin(), nonempty.end(), path)) continue;
        // A folder that held only the left-out entry holds nothing of the tree's.
        if (!left_out.empty() && std::string_view(left_out).starts_with(path + "/")) continue;
        out.entries.push_back({path, TreeEntry::Kind::folder, {}});
    }
    // Directory order is unspecified and the empty folders were appended last. Paths compare by
    // character, so a.txt comes before a/b.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    return out;
}

void lay_tree_inside_home(const std::filesystem::path& home,
                          const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& entry : entries) {
        if (entry.kind == TreeEntry::Kind::folder) {
            make_directory_inside_home(home, entry.path);
            continue;
        }
        FileFixture fixture;
        fixture.path = entry.path;
        fixture.text = entry.bytes;
        // Folders were handled above, so what remains here as text is a plain file.
        fixture.kind = entry.kind == TreeEntry::Kind::link   ? FileFixture::Kind::link
                       : entry.kind == TreeEntry::Kind::fifo ? FileFixture::Kind::fifo
                                                             : FileFixture::Kind::text;
        lay_inside_home(home, fixture);
    }
}

}  // namespace golden_live
