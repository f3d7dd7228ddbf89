// What the POSIX run facility does differently on Linux and on other POSIX systems: making
// close-on-exec pipes, keeping every other descriptor out of the child, watching for a child's
// end, seeing whether a child handles a signal, and finding what a run's child started that left
// its process group.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace golden_live::posix_spawn_setup {

/// A new pipe, both ends close-on-exec and above descriptor 2. Throws RunError.
std::array<int, 2> make_pipe();

/// Adds to the spawn set-up what keeps the parent's other descriptors out of the child; returns
/// the spawn flags it needs on top of the caller's.
short keep_other_descriptors_out(posix_spawn_file_actions_t& actions);

/// Held while the child is spawned: where pipes cannot be made close-on-exec atomically, it
/// keeps another thread's half-made pipe from leaking into this child.
std::shared_lock<std::shared_mutex> hold_while_spawning();

/// Starts `program` without posix_spawn where the system allows it (Linux, outside the sanitizer
/// builds): the child shares this thread's memory until its exec, on a stack the thread keeps,
/// so a run maps and unmaps nothing, which in a process of many threads would interrupt every
/// core they run on. The child gets `streams` as its stdin, stdout and stderr (each above 2),
/// `directory` as its working directory (none: ours), a process group of its own, default
/// signal dispositions, an empty mask and no other descriptor. Returns 0 with `pid` set, the
/// errno that stopped the start, or nothing where posix_spawn is to start it.
std::optional<int> spawn_directly(pid_t& pid, const char* program,
                                  const std::array<int, 3>& streams, const char* directory,
                                  char* const* argv, char* const* envp);

/// A descriptor that polls readable once the child `pid` has ended (Linux: its pidfd), for a wait
/// with a bound; -1 where the system has none. The caller closes it.
int open_end_watch(pid_t pid);

/// The cores this process may run on (Linux: its affinity), at least 1.
unsigned usable_cores() noexcept;

/// Whether the system shows which signals a running process blocks and catches (Linux: in
/// /proc/PID/status).
bool sees_signal_handling() noexcept;

/// Whether the process `pid` shows `signal` blocked, caught or waited for in sigtimedwait; true
/// where the system does not show it, and false when it cannot be read (the process is gone).
bool shows_signal_handled(pid_t pid, int signal);

/// What one run's child starts, from before the child is spawned until the run has ended. The
/// child leads a process group, which the run's end kills; on Linux this process is also made
/// the reaper of its children's orphans (PR_SET_CHILD_SUBREAPER), so a process that left the
/// group or its session becomes this process's child once its parent ends, and the mark the
/// child is given in its environment, which what it starts inherits, says which run it came
/// from. Elsewhere nothing is marked, and the group is all a run can end.
class RunDescendants {
  public:
    RunDescendants();
    RunDescendants(const RunDescendants&) = delete;
    RunDescendants& operator=(const RunDescendants&) = delete;
    ~RunDescendants();

    /// The variable that marks the child as this run's (name and value), or an empty name where
    /// nothing is marked.
    [[nodiscard]] std::pair<std::string, std::string> mark() const;
    /// Ends what the run's child started, once the child has ended (a zombie or reaped), so
    /// that nothing of the run goes on: the processes of its group `group`, and on Linux every
    /// orphan marked as this run's, and what those started in turn, each killed (SIGKILL) and
    /// reaped. Safe to call from several threads at once.
    void end_started_by(pid_t group) const;

  private:
    std::uint64_t number_ = 0;
};

/// This process's children now, whichever of its threads each is the child of (Linux: from
/// /proc); empty where the system does not list them.
std::vector<pid_t> children_of_this_process();

/// Whether a run ends the processes its child started that left its process group or session
/// (Linux), not its group alone.
bool follows_escaped_descendants() noexcept;

}  // namespace golden_live::posix_spawn_setup
