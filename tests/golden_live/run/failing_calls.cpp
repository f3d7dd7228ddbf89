// System calls made to fail: the names a case may give, the strace command line, and reading
// strace's trace.
#include "failing_calls.h"

#include <algorithm>

#include "check_failure.h"
#include "failure_trace.h"
#include "platform.h"
#include "text.h"

// strace's path, found when the suite is built (empty when it was not).
#ifndef GOLDEN_LIVE_STRACE
#error "GOLDEN_LIVE_STRACE must name strace's path, or be empty"
#endif

namespace golden_live {
namespace {

// The calls through which a program reaches files, folders, time and its children, as strace
// names them on Linux; a name this system does not have (`open` on arm64) is refused by strace
// when the case runs.
constexpr std::string_view system_calls[] = {
    "access",
    "chdir",
    "chmod",
    "chown",
    "clock_nanosleep",
    "clone",
    "clone3",
    "close",
    "close_range",
    "copy_file_range",
    "creat",
    "dup",
    "dup2",
    "dup3",
    "faccessat",
    "faccessat2",
    "fallocate",
    "fchdir",
    "fchmod",
    "fchmodat",
    "fchown",
    "fchownat",
    "fcntl",
    "fdatasync",
    "flock",
    "fork",
    "fstat",
    "fstatfs",
    "fsync",
    "ftruncate",
    "getcwd",
    "getdents",
    "getdents64",
    "getrandom",
    "ioctl",
    "kill",
    "lchown",
    "link",
    "linkat",
    "lseek",
    "lstat",
    "mkdir",
    "mkdirat",
    "mknod",
    "mknodat",
    "mmap",
    "munmap",
    "nanosleep",
    "newfstatat",
    "open",
    "openat",
    "openat2",
    "pipe",
    "pipe2",
    "poll",
    "ppoll",
    "pread64",
    "preadv",
    "preadv2",
    "pselect6",
    "pwrite64",
    "pwritev",
    "pwritev2",
    "read",
    "readlink",
    "readlinkat",
    "readv",
    "rename",
    "renameat",
    "renameat2",
    "rmdir",
    "rt_sigprocmask",
    "rt_sigtimedwait",
    "select",
    "sendfile",
    "splice",
    "stat",
    "statfs",
    "statx",
    "symlink",
    "symlinkat",
    "sync",
    "sync_file_range",
    "syncfs",
    "truncate",
    "umask",
    "unlink",
    "unlinkat",
    "utimensat",
    "vfork",
    "wait4",
    "waitid",
    "write",
    "writev",
};

// The errno names strace takes (aliases such as EWOULDBLOCK and ENOTSUP it does not).
constexpr std::string_view errno_names[] = {
    "E2BIG",   "EACCES",     "EAGAIN",    "EBADF",    "EBADFD",    "EBUSY",     "ECANCELED",
    "ECHILD",  "EDEADLK",    "EDQUOT",    "EEXIST",   "EFAULT",    "EFBIG",     "EINTR",
    "EINVAL",  "EIO",        "EISDIR",    "ELOOP",    "EMFILE",    "EMLINK",    "ENAMETOOLONG",
    "ENOBUFS", "ENODATA",    "ENODEV",    "ENOENT",   "ENOEXEC",   "ENOLCK",    "ENOMEDIUM",
    "ENOMEM",  "ENOSPC",     "ENOSYS",    "ENOTCONN", "ENOTDIR",   "ENOTEMPTY", "ENOTTY",
    "ENXIO",   "EOPNOTSUPP", "EOVERFLOW", "EPERM",    "EPIPE",     "ERANGE",    "EREMOTEIO",
    "EROFS",   "ESPIPE",     "ESRCH",     "ESTALE",   "ETIMEDOUT", "ETXTBSY",   "EUCLEAN",
    "EXDEV",
};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A trace line: "<pid> <rest>" (strace -f leads every line with the process's id).
struct TraceLine {
    std::string_view pid;
    std::string_view rest;
};

std::optional<TraceLine> split_line(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    const std::string_view pid = line.substr(0, space);
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // strace pads short process ids: "2383  mkdir(...".
    std::string_view rest = line.substr(space);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    return TraceLine{pid, rest};
}

}  // namespace

bool is_failable_system_call(std::string_view name) { return listed(system_calls, name); }

std::span<const std::string_view> failable_system_calls() { return system_calls; }

std::string_view failable_system_call_examples() {
    return "openat, read, write, fsync, close, renameat, linkat, unlinkat, mkdirat, newfstatat, "
           "getdents64, ...";
}

bool is_known_errno_name(std::string_view name) { return listed(errno_names, name); }

std::string describe_at(const FailingCall& call) {
    return call.at == 0 ? "every" : std::to_string(call.at);
}

Command command_with_failing_calls(Command command, const std::vector<FailingCall>& calls,
                                   const std::string& strace, const std::filesystem::path& home,
                                   const std::filesystem::path& trace_file) {
    // -f follows every process the tool starts; the trace goes to its file, with the tool's
    // start (execve) and end (strace adds it) for read_failing_calls_trace. strace ends as the
    // tool ended: with its exit code, or killed by the signal that killed it.
    std::string traced = "execve";
    for (const FailingCall& call : calls) traced += "," + call.call;
    std::vector<std::string> arguments = {
        "-f", "--seccomp-bpf",  "--quiet=attach,personality", "-o", trace_file.string(),
        "-e", "trace=" + traced};
    if (!calls.empty() && !calls.front().in.empty()) {
        // strace compares each path given whole, and each descriptor's path as the system
        // shows it: without links. The tool's own path keeps its start (execve) in the trace.
        std::error_code ignored;
        const std::filesystem::path real_home = std::filesystem::weakly_canonical(home, ignored);
        for (const std::string& path :
             {path_text(real_home / path_from_text(calls.front().in)), command.program}) {
            arguments.push_back("-P");
            arguments.push_back(path);
        }
    }
    for (const FailingCall& call : calls) {
        const std::string when = call.at == 0 ? "1+" : std::to_string(call.at);
        arguments.push_back("-e");
        arguments.push_back("inject=" + call.call + ":error=" + call.error + ":when=" + when);
    }
    arguments.push_back("--");
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    command.program = strace;
    command.arguments = std::move(arguments);

    const bool case_sets_it =
        std::any_of(command.environment.begin(), command.environment.end(),
                    [](const auto& entry) { return entry.first == "ASAN_OPTIONS"; }) ||
        std::find(command.environment_removed.begin(), command.environment_removed.end(),
                  "ASAN_OPTIONS") != command.environment_removed.end();
    if (!case_sets_it) {
        // LeakSanitizer stops the world with ptrace, which a traced process cannot: it would
        // end the tool with a fatal error of its own. The later option wins.
        const auto inherited = environment_variable("ASAN_OPTIONS");
        std::string options =
            inherited && !inherited->empty() ? *inherited + ":detect_leaks=0" : "detect_leaks=0";
        command.environment.emplace_back("ASAN_OPTIONS", std::move(options));
    }
    return command;
}

FailingCallsTrace read_failing_calls_trace(std::string_view trace,
                                           const std::vector<FailingCall>& calls) {
    FailingCallsTrace out;
    out.made.assign(calls.size(), 0);
    out.failed.assign(calls.size(), 0);
    std::string_view tool;  // the process strace started: the first to execve
    std::size_t at = 0;
    while (at < trace.size()) {
        std::size_t end = trace.find('\n', at);
        if (end == std::string_view::npos) end = trace.size();
        const std::string_view text = trace.substr(at, end - at);
        at = end + 1;
        const auto line = split_line(text);
        if (!line) continue;
        if (tool.empty() && line->rest.starts_with("execve(")) tool = line->pid;
        if (line->pid == tool && (line->rest.starts_with("+++ exited with ") ||
                                  line->rest.starts_with("+++ killed by ")))
            out.tool_ended = true;
        const bool injected = line->rest.ends_with(" (INJECTED)");
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string& name = calls[k].call;
            // A call another process interrupts is written in two lines: "name(... <unfinished
            // ...>", then "<... name resumed>...) = -1 EIO (...) (INJECTED)".
            const bool starts = line->rest.starts_with(name + "(");
            const bool resumes = line->rest.starts_with("<... " + name + " resumed>");
            if (starts) ++out.made[k];
            if ((starts || resumes) && injected &&
                line->rest.find("= -1 " + calls[k].error + " ") != std::string_view::npos)
                ++out.failed[k];
        }
    }
    return out;
}

std::optional<FailingCallsProblem> failing_calls_problem(const std::vector<FailingCall>& calls,
                                                         std::uint32_t fail_line,
                                                         const RunResult& result,
                                                         std::string_view trace) {
    const FailingCallsTrace read = read_failing_calls_trace(trace, calls);
    if (!read.tool_ended) {
        // strace's own complaint is the first line of stderr it leads with its name as it was
        // started ("/usr/bin/strace: ...").
        const std::string_view stderr_text = result.stderr_bytes.view();
        std::string said;
        for (std::size_t at = 0; at < stderr_text.size() && said.empty();) {
            std::size_t end = stderr_text.find('\n', at);
            if (end == std::string_view::npos) end = stderr_text.size();
            const std::string_view line = stderr_text.substr(at, end - at);
            const std::string_view name = line.substr(0, line.find(": "));
            if (name.size() < line.size() && (name == "strace" || name.ends_with("/strace")))
                said = show_in_message(line);
            at = end + 1;
        }
        return FailingCallsProblem{
            fail_line,
            "fail: strace did not run the tool to its end (strace: " + describe_ending(result) +
                ")" + (said.empty() ? std::string() : "; it said: " + said) +
                (said.find("ptrace") != std::string::npos
                     ? " (ptrace is refused here: a container needs CAP_SYS_PTRACE "
                       "and a seccomp profile that allows ptrace)"
                     : "")};
    }
    for (std::size_t k = 0; k < calls.size(); ++k) {
        if (read.failed[k] > 0) continue;
        const FailingCall& call = calls[k];
        const std::size_t made = read.made[k];
        std::string message = "fail: " + call.call + " never failed: the tool made " +
                              std::to_string(made) + " " + call.call + " call" +
                              (made == 1 ? "" : "s");
        // With `in`, strace sees only the calls on that path: a call that names it from its
        // folder's descriptor (openat(folder, "name")) is on the folder.
        if (!call.in.empty()) message += " on " + call.in;
        if (call.at != 0) message += ", and the case fails call " + std::to_string(call.at);
        if (!call.in.empty() && made == 0) {
            const std::size_t slash = call.in.rfind('/');
            message += slash == std::string::npos
                           ? " (a call that reaches it through the home's descriptor is on the "
                             "home: leave in out to count every call)"
                           : " (a call that reaches it through its folder's descriptor is on the "
                             "folder: in = \"" +
                                 call.in.substr(0, slash) + "\" counts those)";
        }
        return FailingCallsProblem{call.line, message};
    }
    return std::nullopt;
}

std::string_view strace_path() { return GOLDEN_LIVE_STRACE; }

TraceFolder::TraceFolder() {
    std::string error;
    auto made = make_temp_directory("golden_live-", error);
    if (!made) stop_check("cannot make a folder for strace's trace: " + error);
    path_ = std::move(*made);
    keep_when_failed_ = environment_variable("GOLDEN_LIVE_KEEP_SANDBOX") == "1";
    failures_before_ = failures_recorded_on_this_thread();
}

TraceFolder::~TraceFolder() {
    if (keep_when_failed_ && failures_recorded_on_this_thread() != failures_before_) return;
    remove_tree(path_);
}

void show_without_trace_file(Command& command) {
    std::vector<std::string> shown;
    const std::vector<std::string>& given = command.arguments;
    for (std::size_t k = 0; k < given.size(); ++k) {
        if (given[k] == "--") {
            shown.insert(shown.end(), given.begin() + static_cast<std::ptrdiff_t>(k), given.end());
            break;
        }
        if (given[k] == "-o" && k + 1 < given.size()) {
            ++k;
            continue;
        }
        shown.push_back(given[k]);
    }
    command.shown_arguments = std::move(shown);
}

std::string TraceFolder::read() const {
    std::string text;
    (void)read_whole_file(file(), text);
    return text;
}

}  // namespace golden_live
