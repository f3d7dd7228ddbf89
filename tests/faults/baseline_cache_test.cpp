// The baseline kept between test processes comes back byte for byte, or not at all.
#include "baseline_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture_files.h"
#include "platform.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Stores baselines in a new temporary folder for each test and loads them again. One test checks
// that awkward bytes and a negative exit code survive and that another suite or tool finds
// nothing; the other damages the stored file and expects no outcome.
class BaselineCache : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const auto made = golden_live::make_temp_directory("baseline_cache_test", error);
        // Stops the test here, since folder_ would otherwise stay an empty path.
        ASSERT_TRUE(made) << error;
        folder_ = *made;
    }
    void TearDown() override { golden_live::remove_tree(folder_); }
    fs::path folder_;
};

TEST_F(BaselineCache, AStoredRunComesBackByteForByteForItsSuiteAndToolOnly) {
    SuiteRun run;
    run.exit_code = -11;
    // The s suffix keeps what follows the zero byte. The "12\n" inside looks like a length line
    // and must come back as plain text.
    run.output = "out\0put \xff\xfe\n12\n"s;
    run.report["golden_live.a"] = Verdict{true, ""};
    run.report["golden_live.b"] = Verdict{false, "line\n\0\x80 3\n"s};
    store_baseline(folder_, "/build/golden_live", "/build/vantle", {run, ""});

    const auto loaded = load_baseline(folder_, "/build/golden_live", "/build/vantle");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->run);
    EXPECT_EQ(loaded->run->exit_code, -11);
    EXPECT_EQ(loaded->run->output, run.output);
    EXPECT_EQ(loaded->run->report, run.report);
    EXPECT_EQ(loaded->error, "");

    EXPECT_FALSE(load_baseline(folder_, "/build/golden_live", "/build/other"));
    EXPECT_FALSE(load_baseline(folder_, "/build/golden_cases", "/build/vantle"));
    // Nothing is left aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(BaselineCache, AFileCutShortOrWithBytesAfterItsEndIsNotRead) {
    SuiteRun run;
    run.exit_code = 0;
    run.report["golden_live.a"] = Verdict{true, ""};
    store_baseline(folder_, "suite", "tool", {run, ""});
    // The folder was empty before the one store, so its first entry is the baseline file.
    const fs::path file = fs::directory_iterator(folder_)->path();
    const std::string whole = golden_live::read_file(file).bytes;
    ASSERT_TRUE(load_baseline(folder_, "suite", "tool"));
    // The stored file ends with "0\n", the length of the empty failure text. Without that line end
    // the length cannot be read, and the added "x" is left over after the last field.
    for (const std::string& changed : {whole.substr(0, whole.size() - 1), whole + "x",
                                       std::string("golden_live baseline 2\n"), std::string()}) {
        ASSERT_EQ(golden_live::write_whole_file(file, changed), "");
        EXPECT_FALSE(load_baseline(folder_, "suite", "tool")) << changed;
    }
}

}  // namespace
}  // namespace faults
