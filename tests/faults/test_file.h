// Writing a test's input file whole, its folders first; a failed write fails the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform.h"

namespace faults {

/// Makes `path`'s folders, then writes `text` as the whole file.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(golden_live::write_whole_file(path, text), "") << golden_live::path_text(path);
}

}  // namespace faults
