// Processes by id on POSIX: kill(2), and on Linux /proc to tell a zombie from a running process.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "process_ids.h"

namespace faults::process_ids {

bool running(ProcessId id) {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // The state follows the parenthesised name in /proc/PID/stat; without /proc, every process
    // that can be signalled counts as running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool end(ProcessId id) {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0) return !running(id);
    (void)::kill(pid, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running(id)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace faults::process_ids
