// What a run's child started, on Linux: this process reaps its children's orphans, and a mark in
// the environment of each run's child says which run an orphan came from, so that a run's end
// reaches a process that left its group or its session too.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "posix_spawn_setup.h"

namespace golden_live::posix_spawn_setup {
namespace {

constexpr std::string_view mark_name = "GOLDEN_LIVE_RUN";

// A run is marked as "<this process's id>.<its number>", after the marks this process inherited
// (a suite started by another one), separated by commas.
struct Runs {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::set<std::uint64_t> running;
};

Runs& runs() {
    static Runs all;
    return all;
}

const std::string& inherited_marks() {
    static const std::string marks = [] {
        const char* value = std::getenv(std::string(mark_name).c_str());
        return std::string(value != nullptr ? value : "");
    }();
    return marks;
}

bool is_running(std::uint64_t run) {
    Runs& all = runs();
    const std::lock_guard lock(all.mutex);
    return all.running.contains(run);
}

// A file of /proc whole, or as much of it as could be read: a process may end while it is read
// (ESRCH), which is no error here.
std::string read_proc_file(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The pids in a space-separated list ("/proc/self/task/TID/children").
void read_pids(const std::string& file, std::vector<pid_t>& into) {
    const std::string list = read_proc_file(file);
    const char* at = list.data();
    const char* const end = list.data() + list.size();
    while (at < end) {
        pid_t pid = 0;
        const auto [next, error] = std::from_chars(at, end, pid);
        if (error == std::errc()) {
            into.push_back(pid);
            at = next;
        } else {
            ++at;
        }
    }
}

// The children of this process's first thread: every orphan this process reaps, since an orphan
// becomes the child of its reaper's first live thread, which is the first thread while the
// process runs; and the children of runs made on that thread.
std::vector<pid_t> children_of_first_thread() {
    std::vector<pid_t> children;
    read_pids("/proc/self/task/" + std::to_string(::getpid()) + "/children", children);
    return children;
}

// A child's state letter ('Z' for a zombie) and process group, from /proc/PID/stat: the fields
// after the command's name, which is in parentheses and may hold any character.
struct ChildState {
    char state = 0;
    pid_t group = 0;
};

std::optional<ChildState> state_of(pid_t pid) {
    const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name_end + 1));
    ChildState child;
    long parent = 0;
    long group = 0;
    if (!(fields >> child.state >> parent >> group)) return std::nullopt;
    child.group = static_cast<pid_t>(group);
    return child;
}

// The number of this process's run that marked `pid`, when one did. A zombie's environment
// reads empty, so a run's own child that has ended is never taken for an orphan.
std::optional<std::uint64_t> run_of(pid_t pid) {
    const std::string environment = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    const std::string ours = std::to_string(::getpid()) + ".";
    std::string_view rest = environment;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        if (!entry.starts_with(mark_name) || entry.substr(mark_name.size(), 1) != "=") continue;
        std::string_view marks = entry.substr(mark_name.size() + 1);
        while (!marks.empty()) {
            const std::string_view mark = marks.substr(0, marks.find(','));
            marks.remove_prefix(std::min(marks.size(), mark.size() + 1));
            if (!mark.starts_with(ours)) continue;
            std::uint64_t run = 0;
            const std::string_view number = mark.substr(ours.size());
            if (std::from_chars(number.data(), number.data() + number.size(), run).ec ==
                std::errc())
                return run;
        }
    }
    return std::nullopt;
}

// Kills a child of this process (a zombie is past it) and waits until it is reaped: by then
// its own children are this process's.
void kill_and_reap(pid_t pid) {
    (void)::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// An orphan becomes the child of a live thread of its reaper, so every thread's list counts.
std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        read_pids((task.path() / "children").string(), children);
    return children;
}

RunDescendants::RunDescendants() {
    static std::once_flag reaper;
    std::call_once(reaper, [] { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1); });
    Runs& all = runs();
    const std::lock_guard lock(all.mutex);
    number_ = all.next++;
    all.running.insert(number_);
}

RunDescendants::~RunDescendants() {
    Runs& all = runs();
    const std::lock_guard lock(all.mutex);
    all.running.erase(number_);
}

std::pair<std::string, std::string> RunDescendants::mark() const {
    std::string value = inherited_marks();
    if (!value.empty()) value += ',';
    value += std::to_string(::getpid()) + "." + std::to_string(number_);
    return {std::string(mark_name), value};
}

void RunDescendants::end_started_by(pid_t group) const {
    // The child has ended, so whatever it started that still runs is below one of this
    // process's orphans, all of which are children of its first thread. Most runs start
    // nothing that outlives their child: when that thread has no child but this run's, there is
    // nothing to end, and no other run is made to wait.
    const std::vector<pid_t> first = children_of_first_thread();
    if (std::all_of(first.begin(), first.end(), [group](pid_t child) { return child == group; }))
        return;
    // One scan at a time, so that no two reap the same orphan.
    static std::mutex scanning;
    const std::lock_guard lock(scanning);
    // Each pass kills and reaps the orphans of the run (in the child's group, dead or alive, or
    // marked as the run's), whose own children are then orphans for the next pass, from the top
    // down; none is missed while dying. Every thread's children are looked at, not only the
    // first's: a run made on another thread is skipped by its mark without a guess at where the
    // system put it. A mark of a run of this process's that has ended counts as this run's: its
    // orphan came too late for its own run's end.
    for (int pass = 0; pass < 1000; ++pass) {
        bool ended_any = false;
        for (const pid_t child : children_of_this_process()) {
            if (child == group) continue;  // the run's own child, which the run reaps
            const std::optional<ChildState> state = state_of(child);
            if (!state) continue;
            if (state->group != group) {
                const std::optional<std::uint64_t> run = run_of(child);
                if (!run || (*run != number_ && is_running(*run))) continue;
            }
            kill_and_reap(child);
            ended_any = true;
        }
        if (!ended_any) return;
    }
}

bool follows_escaped_descendants() noexcept { return true; }

}  // namespace golden_live::posix_spawn_setup
