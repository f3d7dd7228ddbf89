// The parts of the store's file primitives that every system shares.
#include "safe_fs.h"

#include <chrono>
#include <random>

namespace vantle {

// Supplies the helpers that need no system call of their own and layers two reader-friendly
// lookups over open_store_dir and list_regular_files. A missing directory turns into an empty
// success, while every other error passes through unchanged. The listing keeps its directory open,
// so the caller can read files from the directory that was listed.
std::string random_suffix() {
    thread_local std::mt19937_64 engine{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        // The array's size counts its terminating NUL, so subtracting 1 leaves indexes 0 to 61 and
        // no NUL can enter a name.
        out += alphabet[engine() % (sizeof(alphabet) - 1)];
    }
    return out;
}

FsResult<std::optional<StoreDir>> open_existing_store_dir(const std::filesystem::path& home,
                                                          const std::vector<std::string>& parts) {
    auto dir = open_store_dir(home, parts, false);
    if (dir) {
        return std::optional<StoreDir>(std::move(dir.value()));
    }
    if (dir.error().kind == FsErrc::not_found) {
        return std::optional<StoreDir>();
    }
    return dir.error();
}

FsResult<StoreListing> list_existing_store_dir(const std::filesystem::path& home,
                                               const std::vector<std::string>& parts) {
    auto dir = open_existing_store_dir(home, parts);
    if (!dir) {
        return dir.error();
    }
    // The directory moves into the listing first, so an empty optional already yields the empty
    // result.
    StoreListing listing{std::move(dir.value()), {}};
    if (listing.dir) {
        auto files = list_regular_files(*listing.dir, listing.dir->path());
        if (!files) {
            return files.error();
        }
        listing.files = std::move(files.value());
    }
    return listing;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // Building from char8_t makes the library decode UTF-8 instead of the narrow encoding Windows
    // would assume.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace vantle
