// Reading a case's trees: its folder of fixtures and the folder it expects, as strictly as a case.
#include <variant>

#include "case_file.h"
#include "home_fixtures.h"
#include "platform.h"

namespace golden_live {

std::variant<CaseTree, FormatError> read_case_tree(const std::filesystem::path& folder,
                                                   bool fixtures) {
    TreeListing listing = list_tree(folder);
    if (!listing.error.empty()) return FormatError{listing.error_path, 0, 0, listing.error};
    for (const TreeEntry& entry : listing.entries) {
        if (!is_home_relative(entry.path))
            return FormatError{path_text(folder / path_from_text(entry.path)), 0, 0,
                               "a tree's entry must have a name another system can make (no "
                               "'\\' or ':')"};
        if (!fixtures || entry.kind != TreeEntry::Kind::link) continue;
        // Laid at its place in the home, the link must lead to a place in the home.
        const std::string& target = entry.bytes;
        const std::filesystem::path at = path_from_text(entry.path).parent_path();
        const std::string reached =
            path_text((at / path_from_text(target)).lexically_normal().generic_string());
        if (target.empty() || target.front() == '/' || !is_home_relative(reached))
            return FormatError{path_text(folder / path_from_text(entry.path)), 0, 0,
                               "the link's target '" + target +
                                   "' leads outside the home; a tree's link is laid only within "
                                   "it"};
    }
    CaseTree tree;
    tree.source = path_text(folder.lexically_normal().generic_string());
    tree.entries = std::move(listing.entries);
    return tree;
}

}  // namespace golden_live
