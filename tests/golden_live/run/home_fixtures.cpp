// Laying a case's fixtures in its sandbox home, inside it and never through a link out of it.
#include "home_fixtures.h"

#include <cctype>
#include <charconv>

#include "agent_registry_fixture.h"
#include "check_failure.h"
#include "fixture_files.h"
#include "json_reading.h"
#include "platform.h"
#include "text.h"

namespace golden_live {

// Lays a case's fixtures under a sandbox home and prepares the registry text and the command that
// go with them. Paths go through inside_home, which first asks is_home_relative about their
// spelling and then looks on the disk for links along the way. The functions that write a fixture
// run that check, make the parent directories and run it again before writing. registry_json only
// builds text, reading ages through seconds_before_now, and bound_by_modes rewrites a command for
// the superuser alone.
bool is_home_relative(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    // Each turn takes the text up to the next slash as one component. A doubled or trailing slash
    // leaves an empty component and is refused: `a/` gives `a`, then an empty rest. For `a/../b`
    // the second turn meets `..` and answers false.
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// Takes the last character as the unit and the rest as the count, so `3h` gives 3 * 3600 = 10800.
// A text under two characters cannot hold both.
std::optional<std::int64_t> seconds_before_now(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            return std::nullopt;
    }
    text.remove_suffix(1);
    std::int64_t count = 0;
    // from_chars accepts a minus sign, hence the test for a negative count, and stops at the first
    // character it cannot use, so comparing `end` refuses `3.5h`. The limit is divided by the unit
    // so that the product below cannot overflow: for `h` the largest count is 86400000000 / 3600 =
    // 24000000.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Up to about 2,700 years back: the registry's timestamps have four-digit years.
    if (error != std::errc() || end != text.data() + text.size() || count < 0 ||
        count > std::int64_t{1'000'000} * 86400 / unit) {
        return std::nullopt;
    }
    return count * unit;
}

// Adds one component at a time and examines each place reached before going deeper. The last
// component is checked too, so a link already standing at the full path stops the check. `home`
// itself is not examined.
std::filesystem::path inside_home(const std::filesystem::path& home, std::string_view relative) {
    if (!is_home_relative(relative))
        stop_check("the path '" + show_in_message(relative) + "' leaves the home");
    std::filesystem::path at = home;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        at /= path_from_text(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        std::error_code error;
        // symlink_status describes the link itself; status would follow it and report the target,
        // and the link would go unnoticed.
        const auto status = std::filesystem::symlink_status(at, error);
        if (status.type() == std::filesystem::file_type::not_found) continue;
        if (status.type() == std::filesystem::file_type::symlink)
            stop_check("the path '" + show_in_message(relative) +
                       "' leaves the home through the link " + path_text(at));
    }
    return at;
}

void write_inside_home(const std::filesystem::path& home, std::string_view relative,
                       std::string_view bytes) {
    const std::filesystem::path target = inside_home(home, relative);
    // Has to follow the check above, since making directories through a link would create them
    // outside the home.
    make_directories_or_stop(target.parent_path());
    // Made directories are new and ours; the check again sees any link placed meanwhile.
    (void)inside_home(home, relative);
    write_file_or_stop(target, bytes);
}

std::filesystem::path make_directory_inside_home(const std::filesystem::path& home,
                                                 std::string_view relative) {
    const std::filesystem::path target = inside_home(home, relative);
    make_directories_or_stop(target);
    return target;
}

void lay_inside_home(const std::filesystem::path& home, const FileFixture& fixture) {
    // As inside_home refuses a link at the last component as well, a fixture whose path already
    // holds a link stops here instead of writing through it.
    const std::filesystem::path target = inside_home(home, fixture.path);
    make_directories_or_stop(target.parent_path());
    // Made directories are new and ours; the check again sees any link placed meanwhile.
    (void)inside_home(home, fixture.path);
    switch (fixture.kind) {
        case FileFixture::Kind::text:
            write_file_or_stop(target, fixture.text);
            break;
        case FileFixture::Kind::link:
            make_symbolic_link_or_stop(target, fixture.text);
            break;
        case FileFixture::Kind::fifo:
            make_fifo_or_stop(target);
            break;
        case FileFixture::Kind::sized:
            write_repeated_file_or_stop(target, fixture.size, fixture.fill);
            break;
    }
    // Comes last because a mode without write permission could keep the content from being
    // written. The test is for presence, so a mode of 0 is applied too.
    if (fixture.mode) set_mode_or_stop(target, *fixture.mode);
}

std::string registry_json(const RegistryFixture& registry, std::string_view source) {
    // Read once for the whole registry, so agents of equal age get equal timestamps.
    const auto now =
        std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    Json document = Json::object();
    document["version"] = 2;
    // Set before the loop so that a registry without agents still has an empty list under this
    // key.
    document["ids"] = Json::array();
    for (const auto& agent : registry.agents) {
        std::string when = agent.last_active;
        // An age such as `3h` becomes the time 10800 seconds before `now`. Other text is kept as
        // written if it starts with a digit; an empty one, or a word such as `yesterday`, stops
        // the check.
        if (const auto seconds = seconds_before_now(agent.last_active))
            when = iso_timestamp(now - std::chrono::seconds(*seconds));
        else if (when.empty() || !std::isdigit(static_cast<unsigned char>(when.front())))
            stop_check(std::string(source) + ": registry: last_active '" + when +
                       "' is neither a time before now (3h) nor a timestamp");
        document["ids"].push_back(Json{{"id", agent.id}, {"last_active", when}});
    }
    if (registry.last_used) document["last_used"] = *registry.last_used;
    return document.dump();
}

Command bound_by_modes(Command command, const std::string& file, std::uint32_t line) {
    if (!runs_as_superuser()) return command;
    const std::string_view setpriv = GOLDEN_LIVE_SETPRIV;
    if (setpriv.empty()) {
        const FailurePlace at_mode(file, static_cast<int>(line));
        stop_check(file + ":" + std::to_string(line) +
                   ": modes do not bind a tool the superuser runs, and setpriv, which runs it "
                   "without the capabilities that override them (Linux), was not found when the "
                   "suite was built; run the suite as another user");
    }
    const std::string dropped = "dac_override,-dac_read_search,-fowner";
    // The leading `-` of the first name comes from the option text, giving
    // `--bounding-set=-dac_override,-dac_read_search,-fowner`. Both sets must lose the
    // capabilities, because a program the superuser executes is granted what either set holds.
    // `--` ends setpriv's own options, so those of the tool pass through untouched. The program's
    // name is copied here, before it is replaced below.
    std::vector<std::string> arguments = {"--bounding-set=-" + dropped, "--inh-caps=-" + dropped,
                                          "--", command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    command.program = std::string(setpriv);
    command.arguments = std::move(arguments);
    return command;
}

}  // namespace golden_live
