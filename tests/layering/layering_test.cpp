// Holds the suite's layers as docs/architecture.md draws them: no #include climbs a floor or
// reaches a sibling, the driver includes no header of the formats, no header and its sources
// form a loop with another, and every path the page names exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"

namespace fs = std::filesystem;

namespace {

// Checks the suite's structure by reading its sources as text and comparing their quoted includes
// with the layer table of the architecture page. The table gives each folder its floor, and a scan
// of the suite gives each file its folder and includes; the tests join the two by looking up an
// included name among the scanned files. The include tests gather what they find and report it in
// one failure, so a single run shows all of it.
const fs::path root = PROJECT_ROOT;
const fs::path suite = root / "tests/golden_live";

// A file that cannot be opened reads as empty text, so callers notice a missing page by finding
// nothing in it.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The layer table: folder -> floor; a folder every layer may see has no floor.
struct Layers {
    // A key with no value is a folder marked "any"; a folder without a row has no key at all. The
    // tests treat the two differently.
    std::map<std::string, std::optional<int>> floor_of;
};

Layers layer_table() {
    Layers layers;
    // Takes rows whose first cell is a number or "any" and whose second is a suite folder in
    // backticks; the table's heading and other text do not match and are skipped. A first cell of
    // 2 gives that folder floor 2.
    const std::regex row(R"re(^\| *(\d+|any) *\| *`tests/golden_live/([a-z_]+)/` *\|)re");
    std::istringstream page(read_text(root / "docs/architecture.md"));
    for (std::string line; std::getline(page, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        layers.floor_of[m[2]] = m[1] == "any" ? std::nullopt : std::optional<int>(std::stoi(m[1]));
    }
    return layers;
}

struct SourceFile {
    std::string folder;
    fs::path path;
    std::vector<std::pair<int, std::string>> includes;  // line, quoted name
};

std::vector<SourceFile> suite_sources() {
    std::vector<SourceFile> files;
    // Only quoted includes count, so system headers in angle brackets are left out. The anchor at
    // the line's start also passes over an include behind a // comment.
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(suite)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // The first part of the path below the suite is the folder, so a file in driver/sub/ still
        // belongs to driver. A file directly in the suite gets its own name here, which has no row
        // in the table.
        SourceFile file{fs::relative(entry.path(), suite).begin()->string(), entry.path(), {}};
        std::istringstream text(read_text(entry.path()));
        int number = 0;
        for (std::string line; std::getline(text, line);) {
            ++number;
            std::smatch m;
            if (std::regex_search(line, m, include)) file.includes.emplace_back(number, m[1]);
        }
        files.push_back(std::move(file));
    }
    // Directory iteration has no fixed order; sorting keeps reports, and the file a header name
    // resolves to, the same from run to run.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// Which folder holds the header `name`, or empty.
std::string folder_of_header(const std::vector<SourceFile>& files, const std::string& name) {
    // Compares bare file names, so if two folders held the same name, the first in path order
    // would answer.
    for (const SourceFile& file : files)
        if (file.path.filename() == name) return file.folder;
    return {};
}

std::string where(const SourceFile& file, int line) {
    return fs::relative(file.path, root).generic_string() + ":" + std::to_string(line);
}

TEST(Layering, TheTableNamesEveryFolderOfTheSuite) {
    const Layers layers = layer_table();
    // Stops here when no row was read, instead of reporting every folder as missing.
    ASSERT_FALSE(layers.floor_of.empty()) << "no layer table in docs/architecture.md";
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(layers.floor_of.contains(entry.path().filename().string()))
            << entry.path().filename() << " has no row in docs/architecture.md's layer table";
    }
}

TEST(Layering, NoIncludeClimbsAFloorOrReachesASibling) {
    const Layers layers = layer_table();
    const auto files = suite_sources();
    std::vector<std::string> climbs;
    for (const SourceFile& file : files) {
        const auto own = layers.floor_of.find(file.folder);
        if (own == layers.floor_of.end()) continue;  // the test above names it
        for (const auto& [line, name] : file.includes) {
            // A name with a slash can never equal a bare file name, so the folder lookup below
            // would find nothing and let it pass; it is reported outright.
            if (name.find('/') != std::string::npos) {
                climbs.push_back(where(file, line) + ": includes by path: " + name);
                continue;
            }
            const std::string folder = folder_of_header(files, name);
            // An empty folder means the header is not one of the suite's; includes within a folder
            // are free.
            if (folder.empty() || folder == file.folder) continue;
            const auto theirs = layers.floor_of.find(folder);
            if (theirs == layers.floor_of.end() || !theirs->second) continue;  // seen by all
            // From floor 2, floor 1 is allowed, another folder on floor 2 is a sibling and floor 3
            // is a climb. A folder without a floor may not include one that has a floor, since
            // every layer could then reach that floor through it.
            if (!own->second || *theirs->second >= *own->second) {
                climbs.push_back(where(file, line) + ": " + file.folder + "/ includes " + folder +
                                 "/" + name);
            }
        }
    }
    EXPECT_TRUE(climbs.empty()) << [&] {
        std::string all;
        for (const auto& climb : climbs) all += climb + "\n";
        return all;
    }();
}

// The driver knows the formats by the engine's table of them alone: no file of driver/ includes
// a header of formats/.
TEST(Layering, TheDriverIncludesNoFormatsHeader) {
    const auto files = suite_sources();
    std::vector<std::string> reaches;
    for (const SourceFile& file : files) {
        if (file.folder != "driver") continue;
        // An include written with a path resolves to no folder here; the floor test is the one
        // that reports those.
        for (const auto& [line, name] : file.includes)
            if (folder_of_header(files, name) == "formats")
                reaches.push_back(where(file, line) + ": driver/ includes formats/" + name);
    }
    EXPECT_TRUE(reaches.empty()) << [&] {
        std::string all;
        for (const auto& reach : reaches) all += reach + "\n";
        return all;
    }();
}

// A module is a header with its sources: `child_process.h` with `child_process_posix.cpp`,
// `checks.h` with `checks_fork.cpp`; a source with no header of its own is its own module.
std::string module_of(const fs::path& path, const std::set<std::string>& header_stems) {
    std::string stem = path.stem().string();
    std::string best = stem;
    std::size_t best_size = 0;
    for (const std::string& header : header_stems) {
        const bool matches = stem == header || stem.starts_with(header + "_");
        // The longest matching header wins: with headers child and child_process,
        // child_process_posix belongs to child_process. The underscore in the match keeps checksum
        // out of checks.
        if (matches && header.size() > best_size) {
            best = header;
            best_size = header.size();
        }
    }
    return best;
}

TEST(Layering, NoTwoModulesIncludeEachOther) {
    const auto files = suite_sources();
    std::set<std::string> header_stems;
    // All stems are gathered before any edge is made, because module_of needs the full set to pick
    // the longest match.
    for (const SourceFile& file : files)
        if (file.path.extension() == ".h") header_stems.insert(file.path.stem().string());
    std::map<std::string, std::set<std::string>> edges;
    for (const SourceFile& file : files) {
        const std::string from = module_of(file.path, header_stems);
        for (const auto& include : file.includes) {
            const fs::path header(include.second);
            if (!header_stems.contains(header.stem().string())) continue;
            const std::string to = module_of(header, header_stems);
            // A source including its own header stays within one module; kept as an edge, it would
            // count as a loop.
            if (to != from) edges[from].insert(to);
        }
    }
    // Depth-first search; a module met again on the current path closes a loop.
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> loops;
    // Held in a std::function so that the lambda can call itself by name.
    std::function<void(const std::string&)> visit = [&](const std::string& module) {
        state[module] = 1;
        path.push_back(module);
        // The lookup adds an empty entry for a module that includes nothing. That is harmless to
        // the loop over edges below, as inserting into a std::map leaves its iterators valid.
        for (const std::string& next : edges[module]) {
            if (state[next] == 1) {
                std::string loop;
                // Starts at the module met again, not at the root of the search: with a, b, c on
                // the path and c including b, the report reads b -> c -> b.
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                    loop += *at + " -> ";
                loops.push_back(loop + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        // Leaves the path before being marked done, so state 1 and presence on the path agree
        // whenever another module is examined.
        path.pop_back();
        state[module] = 2;
    };
    for (const auto& entry : edges)
        if (state[entry.first] == 0) visit(entry.first);
    EXPECT_TRUE(loops.empty()) << [&] {
        std::string all;
        for (const auto& loop : loops) all += loop + "\n";
        return all;
    }();
}

TEST(Layering, EveryPathTheArchitecturePageNamesExists) {
    const std::string page = read_text(root / "docs/architecture.md");
    const std::regex named(R"re(`((?:src|tests|docs|scripts|bench|fuzz|cmake)/[^`\s*]*)`)re");
    int count = 0;
    for (auto m = std::sregex_iterator(page.begin(), page.end(), named);
         m != std::sregex_iterator(); ++m) {
        ++count;
        const std::string path = (*m)[1];
        EXPECT_TRUE(fs::exists(root / path)) << "docs/architecture.md names " << path;
    }
    // Without a minimum, an unreadable page would give no matches and the loop above would pass
    // having checked nothing. Repeated paths count each time, and exactly 20 still fails.
    EXPECT_GT(count, 20) << "the page should lead through the code by its paths";
}

}  // namespace
