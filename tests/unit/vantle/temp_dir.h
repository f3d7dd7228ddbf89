// A private mkdtemp directory for one test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vantle::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantle-test-XXXXXX");
        // mkdtemp replaces the X's in place, so `pattern` holds the real directory name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // A copy would share the path, and whichever object died first would delete the other's
    // directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // The error_code overload reports removal failures here rather than throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ostringstream bytes;
    bytes << std::ifstream(p, std::ios::binary).rdbuf();
    return std::move(bytes).str();
}

// Creates missing parent directories first, then replaces any existing content.
inline void spit(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// lstat describes a symlink itself, not its target. The mask drops the file type bits: 0100600
// becomes 0600. Returns 0 when lstat fails.
inline unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<unsigned>(st.st_mode) & 07777U;
}

}  // namespace vantle::test
