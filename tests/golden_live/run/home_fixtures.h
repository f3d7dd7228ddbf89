// The fixtures a case lays in its sandbox home, and laying them there: files, links, FIFOs and
// modes inside the home and never through a link out of it, the agent registry written from
// its agents, and the run bound by the modes it sets when the superuser runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace golden_live {

/// One agent of the registry fixture: its id and when it was last active, either before now
/// (`3h`: a number and s, m, h or d) or as it is written to the file.
struct RegistryAgent {
    std::string id;
    std::string last_active;
};

struct RegistryFixture {
    std::optional<std::string> last_used;
    std::vector<RegistryAgent> agents;
};

/// Where [registry] writes the registry, relative to the home.
inline constexpr std::string_view registry_fixture_path = "repo/.claude/LIVE_AGENT_IDS.json";

/// What one entry of [files] lays at its path: a file of its text (a string), or, from an
/// inline table, a symbolic link, a FIFO or a file of a given size. Links, FIFOs and modes are
/// made on POSIX systems only.
struct FileFixture {
    enum class Kind { text, link, fifo, sized };
    std::string path{};  ///< relative to the home, "/"-separated
    std::string text{};  ///< text: the content; link: the target, as written
    Kind kind = Kind::text;
    std::uint64_t size = 0;               ///< sized: how many bytes
    std::string fill{};                   ///< sized: the bytes repeated, cut at the size
    std::optional<std::uint32_t> mode{};  ///< set once it is laid; never on a link
    std::uint32_t line = 0;               ///< of its key in the case
    std::string file{};  ///< the folder's defaults file that gave it; empty: the case's own
};

/// A mode set (modes) on a file or folder the other fixtures lay, after all of them.
struct ModeFixture {
    std::string path;  ///< relative to the home, "/"-separated
    std::uint32_t mode = 0;
    std::uint32_t line = 0;  ///< of its key in the case
};

/// Whether `path` names a place inside the home: relative, "/"-separated, no empty, "." or
/// ".." component, no backslash or colon (which another system reads as a separator or drive).
/// Links are checked where the path is used (see inside_home).
bool is_home_relative(std::string_view path);

/// The place `relative` names inside `home`; stops the check when it is not a home-relative path
/// or a part of it on the way is a link, so that nothing is read or written outside the home.
std::filesystem::path inside_home(const std::filesystem::path& home, std::string_view relative);

/// Writes `bytes` to `relative` inside `home`, making its directories; stops the case when a
/// part of the path is a link or not a directory, so nothing is written outside the home.
void write_inside_home(const std::filesystem::path& home, std::string_view relative,
                       std::string_view bytes);

/// Lays the fixture (a file of its text or size, a link, a FIFO) inside `home`, making its
/// directories, and then sets its mode; refuses links on the way as write_inside_home does.
void lay_inside_home(const std::filesystem::path& home, const FileFixture& fixture);

/// Makes the directory `relative` inside `home` (with its parents), refusing links likewise.
std::filesystem::path make_directory_inside_home(const std::filesystem::path& home,
                                                 std::string_view relative);

/// The registry file the fixture describes, each agent's last_active before now written as a
/// timestamp; stops the check, naming `source`, on a last_active that is neither.
std::string registry_json(const RegistryFixture& registry, std::string_view source);

/// The command run without the superuser's capabilities that override file modes
/// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), which the tool then cannot regain, under
/// setpriv (Linux), when the superuser runs a case that sets a mode at `file`:`line`; unchanged
/// for anyone else. Stops the check there when setpriv was not found when the suite was built.
Command bound_by_modes(Command command, const std::string& file, std::uint32_t line);

/// `3h` as seconds; nullopt when it is not a number followed by s, m, h or d.
std::optional<std::int64_t> seconds_before_now(std::string_view text);

}  // namespace golden_live
