// A test's private folder, with a `tmp` folder inside for the suites it starts (their TMPDIR),
// removed with everything under it when the test ends.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform.h"

namespace faults {

class PrivateDirectory {
  public:
    explicit PrivateDirectory(std::string_view prefix) {
        std::string error;
        const auto made = golden_live::make_temp_directory(prefix, error);
        if (!made) throw std::runtime_error("cannot create a private folder: " + error);
        path_ = *made;
        std::filesystem::create_directory(path_ / "tmp");
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    ~PrivateDirectory() { (void)golden_live::remove_tree(path_); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace faults
