// Context store operations on top of the no-follow file primitives.
#include "context_store.h"

#include <algorithm>

namespace vantle {

namespace {

// Each operation turns an agent id into a file name and works inside the tracked directory of the
// store. Reading, saving, clearing and forking first open that directory and then act on the name
// relative to it, while listing filters a directory listing. An error from either step goes back
// to the caller unchanged. The only state is the home path, so nothing is cached between calls.
const std::vector<std::string>& tracked_parts() {
    static const std::vector<std::string> parts{"psyches", "tracked"};
    return parts;
}

std::string file_name(const AgentId& id) { return id.str() + ".md"; }

}  // namespace

// These components must stay in step with tracked_parts(), because the operations open the
// directory through that list and pass this path along with it.
std::filesystem::path ContextStore::path_of(const AgentId& id) const {
    return home_ / "psyches" / "tracked" / file_name(id);
}

FsResult<std::string> ContextStore::read(const AgentId& id) const {
    auto dir = open_store_dir(home_, tracked_parts(), false);
    if (!dir) {
        return dir.error();
    }
    return read_file_at(dir.value(), file_name(id), path_of(id));
}

FsResult<Unit> ContextStore::save(const AgentId& id, std::string_view text) const {
    auto dir = open_store_dir(home_, tracked_parts(), true);
    if (!dir) {
        return dir.error();
    }
    return write_file_at(dir.value(), file_name(id), text, WriteMode::replace, path_of(id));
}

FsResult<bool> ContextStore::clear(const AgentId& id) const {
    auto dir = open_existing_store_dir(home_, tracked_parts());
    if (!dir) {
        return dir.error();
    }
    // A missing directory arrives as an empty optional, not an error, and means there was nothing
    // to delete.
    if (!dir.value()) {
        return false;
    }
    return remove_file_at(*dir.value(), file_name(id), path_of(id));
}

FsResult<Unit> ContextStore::fork(const AgentId& src, const AgentId& dst) const {
    // Reading the source first means a missing source returns before the call that may create
    // directories.
    auto text = read(src);
    if (!text) {
        return text.error();
    }
    auto dir = open_store_dir(home_, tracked_parts(), true);
    if (!dir) {
        return dir.error();
    }
    // create_new leaves the test for a taken destination to the write itself, so forking an id
    // onto itself fails too.
    return write_file_at(dir.value(), file_name(dst), text.value(), WriteMode::create_new,
                         path_of(dst));
}

FsResult<std::vector<PsycheEntry>> ContextStore::list() const {
    auto listing = list_existing_store_dir(home_, tracked_parts());
    if (!listing) {
        return listing.error();
    }
    std::vector<PsycheEntry> out;
    constexpr std::string_view suffix = ".md";
    for (const auto& f : listing.value().files) {
        std::string_view name = f.name;
        // The strict size test drops a file named just ".md", whose id would be empty.
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
            continue;
        }
        name.remove_suffix(suffix.size());
        if (is_valid_agent_id(name)) {
            out.push_back(PsycheEntry{std::string(name), f.size, f.mtime});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const PsycheEntry& a, const PsycheEntry& b) { return a.id < b.id; });
    return out;
}

}  // namespace vantle
