// Sandbox removal through a real launch: a stand-in tool leaves links out of the sandbox and
// read-only directories in its home; removing the sandbox takes all of it and nothing outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "reliability_support.h"
#include "sandbox_home.h"
#include "store_snapshot.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// Lets a probe child fill a sandbox with outward links and read-only directories, then checks what
// the sandbox's removal did. A second sandbox plays the outside world and is snapshotted before
// and after. The inner scope drives the order: its end destroys the sandbox, and the checks below
// it look at what remains.
TEST(SandboxEscape, RemovalTakesWhatTheToolLeftAndNothingOutside) {
    golden_live::SandboxHome outside;
    write_bytes(outside.path() / "file.txt", "outside file\n");
    fs::create_directories(outside.path() / "dir" / "sub");
    write_bytes(outside.path() / "dir" / "sub" / "deep.txt", "outside deep\n");
    const TreeSnapshot outside_before = snapshot(outside.path());
    // An empty snapshot would make the final comparison pass without proving anything.
    ASSERT_FALSE(outside_before.empty());

    fs::path sandbox_path;
    {
        golden_live::SandboxHome sandbox = golden_live::setup_home();
        sandbox_path = sandbox.path();
        const std::string file = (outside.path() / "file.txt").string();
        const std::string dir = (outside.path() / "dir").string();
        golden_live::Command tool;
        tool.program = PROBE_CHILD;
        tool.environment = {{"HOME", sandbox.path().string()}};
        tool.working_directory = sandbox.path();
        // Relative names resolve in the sandbox, the child's working directory. Order matters:
        // each directory is filled before it turns read-only, the inner one before its parent and
        // "." last, because a read-only directory takes no new entries.
        tool.arguments = {
            "symlink",
            file,
            "link_to_file",
            "symlink",
            dir,
            "link_to_dir",
            "symlink",
            "/",
            "link_to_root",
            "mkdir",
            "locked",
            "write",
            "locked/kept.md",
            "symlink",
            dir,
            "locked/link_to_dir",
            "mkdir",
            "locked/inner",
            "symlink",
            file,
            "locked/inner/link_to_file",
            "readonly",
            "locked/inner",
            "readonly",
            "locked",
            "mkdir",
            ".qel",
            "symlink",
            dir,
            ".qel/psyches",
            "readonly",
            ".",
        };
        const golden_live::RunResult result = golden_live::run_process(tool);
        ASSERT_EQ(result.exit_code, 0) << golden_live::describe_ending(result);
        // Shows that the links really were made in this sandbox, so the removal has something to
        // get wrong.
        ASSERT_TRUE(fs::is_symlink(sandbox.path() / "locked" / "link_to_dir"));
    }
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox_path, error))) << sandbox_path;
    EXPECT_EQ(difference(outside_before, snapshot(outside.path())), "");
}

}  // namespace
}  // namespace reliability
