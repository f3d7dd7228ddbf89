// A case's trees: a folder of fixtures laid into the home, and a folder the home is compared
// with after the run, each read whole as a list of entries within bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live {

/// One entry of a tree: a file, a link, a FIFO, or a folder that holds nothing (a folder that
/// holds something is known by its entries).
struct TreeEntry {
    enum class Kind { file, link, fifo, folder };
    std::string path;  ///< relative to the tree, "/"-separated
    Kind kind = Kind::file;
    std::string bytes;  ///< file: its content; link: its target as written
};

/// The most entries a tree may hold, and the most bytes its files may hold together.
inline constexpr std::size_t max_tree_entries = 10'000;
inline constexpr std::uint64_t max_tree_bytes = std::uint64_t{64} << 20;

/// A tree as read: its entries sorted by path, or why it could not be read.
struct TreeListing {
    std::vector<TreeEntry> entries;
    std::string error;       ///< empty when read; else what is wrong
    std::string error_path;  ///< the entry (or the tree) the error is at
};

/// Reads the tree under `folder` without following a link, leaving out the entry at
/// `left_out` (relative, "/"-separated; empty: none) and not counting a folder that held only
/// it as empty. An entry of another kind (a socket, a device), more than max_tree_entries or
/// more than max_tree_bytes is an error.
TreeListing list_tree(const std::filesystem::path& folder, std::string_view left_out = {});

/// What the kind of an entry is called in messages: "a file", "a link", "a FIFO", "a folder".
std::string_view tree_kind_name(TreeEntry::Kind kind);

/// Lays `entries` inside `home` as the fixtures of [files] are laid, never through a link;
/// a link's target is made as written.
void lay_tree_inside_home(const std::filesystem::path& home, const std::vector<TreeEntry>& entries);

}  // namespace golden_live
