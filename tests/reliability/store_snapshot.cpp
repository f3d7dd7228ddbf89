// Walking a tree without following links and describing every entry.
#include "store_snapshot.h"

#include <sys/stat.h>

#include "reliability_support.h"

namespace reliability {

namespace fs = std::filesystem;

// Turns a directory tree into a map of text descriptions that can be compared later. snapshot()
// fills the map from lstat data, link targets and file bytes; difference() compares two such maps
// and returns an empty string when they agree.
TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot out;
    std::error_code error;
    // The iterator does not enter linked directories by default, so a link to "/" stays one entry.
    // An error ends the walk with what was gathered so far.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        // The permission bits print in decimal: a 0755 directory becomes "mode 493 dir".
        std::string described = "mode " + std::to_string(info.st_mode & 07777) + " ";
        if (S_ISLNK(info.st_mode)) {
            described += "link -> " + fs::read_symlink(path, error).string();
        } else if (S_ISDIR(info.st_mode)) {
            described += "dir";
        } else if (S_ISREG(info.st_mode)) {
            described += "file " + read_bytes(path).value_or("<unreadable>");
        } else {
            described += "other";
        }
        out[fs::relative(path, root).string()] = described;
    }
    return out;
}

std::string difference(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string out;
    for (const auto& [path, what] : before) {
        auto found = after.find(path);
        if (found == after.end()) {
            out += "removed: " + path + "\n";
        } else if (found->second != what) {
            out += "changed: " + path + "\n";
        }
    }
    for (const auto& [path, what] : after) {
        // The first loop only visits old paths, so new ones need this second pass.
        if (!before.contains(path)) out += "added: " + path + "\n";
    }
    return out;
}

}  // namespace reliability
