// Tests of the names case files and transcripts run under, and of their collisions.
#include "case_discovery.h"

#include <gtest/gtest.h>

namespace golden_live {
namespace {

// Runs the discovery functions over made-up paths and small trees in a sandbox home, and checks
// which files become cases or transcripts, under which names and with which errors. case_name
// turns a path into a name, and mark_collisions deals with files whose names come out the same.
// discover_named takes a list of paths, discover_case_files a whole folder; from a folder both
// also record which siblings each case has, and read_case accepts that record as its second
// argument in place of looking.
TEST(CaseDiscovery, NamesAreSafeInFilters) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"list.toml", "list"},   {"pick-spec/resolve_known.toml", "pick_spec_resolve_known"},
        {"a.b/c.toml", "a_b_c"}, {"docs/cases.md", "docs_cases"},
        {"README.md", "README"}, {"caf\xC3\xA9.toml", "caf__"},
        {".toml", "_toml"},
    };
    for (const auto& c : cases) EXPECT_EQ(case_name(c.path), c.name) << c.path;
}

TEST(CaseDiscovery, FilesThatShareANameAllFail) {
    std::vector<DiscoveredFile> files;
    for (const char* path : {"a-b.toml", "a_b.toml", "a_b_2.toml", "c.toml"}) {
        DiscoveredFile file;
        file.relative = path;
        file.name = case_name(path);
        files.push_back(file);
    }
    mark_collisions(files);
    // Both a-b.toml and a_b.toml come out as a_b, and both carry the same message naming the pair,
    // so the first is marked no less than the second.
    EXPECT_NE(files[0].collision.find("a-b.toml, a_b.toml"), std::string::npos)
        << files[0].collision;
    EXPECT_EQ(files[0].collision, files[1].collision);
    // The second of a pair is suffixed; a file already named so is then a collision too.
    EXPECT_FALSE(files[2].collision.empty());
    EXPECT_TRUE(files[3].collision.empty());
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.name);
    // Colliding files still end with names of their own, although a_b_2 was wanted twice.
    EXPECT_EQ(names.size(), files.size());
}

}  // namespace
}  // namespace golden_live
