// Trees of case files where only a POSIX system lays what they hold: links.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "case_file.h"
#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

// A tree's link is laid as a link only where it leads within the home.
TEST(CaseFile, ATreesLinksStayWithinTheHome) {
    namespace fs = std::filesystem;
    const SandboxHome sandbox;
    const fs::path folder = sandbox.path() / "cases";
    fs::create_directories(folder / ".git");
    // The home here is the tree's own folder `c.in`, not `cases`: from `a/l`, `../b.txt` is
    // `c.in/b.txt` and stays within, while `../../x` is `cases/x` and leads out.
    const struct {
        const char* at;
        const char* target;
        bool within;
    } rows[] = {
        {"a/l", "../b.txt", true}, {"a/l", "b.txt", true},      {"l", "../x", false},
        {"a/l", "../../x", false}, {"l", "/etc/passwd", false}, {"a/b/l", "../../c", true},
    };
    for (const auto& row : rows) {
        // Rows reuse the names `a/l` and `l`, and create_symlink throws where a name is taken, so
        // the tree of the row before has to go first.
        fs::remove_all(folder / "c.in");
        const fs::path link = folder / "c.in" / row.at;
        fs::create_directories(link.parent_path());
        fs::create_symlink(row.target, link);
        ASSERT_EQ(write_whole_file(folder / "c.toml", "args = []\n"), "");
        auto read = read_case(folder / "c.toml");
        const auto* error = std::get_if<FormatError>(&read);
        EXPECT_EQ(error == nullptr, row.within) << row.at << " -> " << row.target;
        if (error != nullptr) {
            // The error names the link at fault, not the case file that was read.
            EXPECT_EQ(error->file, path_text(link));
            EXPECT_NE(error->what.find("leads outside the home"), std::string::npos)
                << error->text();
        } else {
            const CaseFile& c = std::get<CaseFile>(read);
            // The folders above a link are no entries of their own: `a/b/l` gives one entry, as
            // `a/l` does.
            ASSERT_EQ(c.tree_in->entries.size(), 1U);
            EXPECT_EQ(c.tree_in->entries[0].kind, TreeEntry::Kind::link);
            // The entry keeps the target as it was written, not resolved.
            EXPECT_EQ(c.tree_in->entries[0].bytes, row.target);
        }
    }
}

}  // namespace
}  // namespace golden_live
