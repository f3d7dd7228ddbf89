// A run's child while it runs: the waits and the thread that acts on it, which every system
// shares. Sending and seeing a signal are each system's own (child_process_posix.cpp,
// child_process_windows.cpp).
#include <system_error>

#include "child_process.h"

namespace golden_live {
namespace {

// How often a wait for the child to handle a signal looks again.
constexpr std::chrono::milliseconds handling_poll{5};

}  // namespace

std::string_view child_signal_name(ChildSignal signal) noexcept {
    switch (signal) {
        case ChildSignal::hangup:
            return "SIGHUP";
        case ChildSignal::interrupt:
            return "SIGINT";
        case ChildSignal::quit:
            return "SIGQUIT";
        case ChildSignal::abort:
            return "SIGABRT";
        case ChildSignal::kill:
            return "SIGKILL";
        case ChildSignal::user1:
            return "SIGUSR1";
        case ChildSignal::user2:
            return "SIGUSR2";
        case ChildSignal::pipe:
            return "SIGPIPE";
        case ChildSignal::alarm:
            return "SIGALRM";
        case ChildSignal::terminate:
            return "SIGTERM";
    }
    return "?";
}

bool RunningChild::wait(std::chrono::nanoseconds delay) {
    std::unique_lock lock(mutex_);
    return !ended_signal_.wait_for(lock, delay, [this] { return ended_; });
}

bool RunningChild::wait_until_handled(ChildSignal signal) {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (ended_) return false;
            if (shows_handled(signal)) return true;
        }
        if (!wait(handling_poll)) return false;
    }
}

bool RunningChild::send(ChildSignal signal) {
    const std::lock_guard lock(mutex_);
    // The child has not been waited for while ended_ is unset, so its id is still its own.
    if (ended_ || !send_now(signal)) return false;
    sent_.push_back({signal, std::chrono::steady_clock::now() - started_});
    return true;
}

bool RunningChild::stop() {
    const std::lock_guard lock(mutex_);
    return !ended_ && stop_now();
}

void RunningChild::start(const std::function<void(RunningChild&)>& action) {
    try {
        thread_ = std::thread([this, action] {
            try {
                action(*this);
            } catch (...) {
                // The action's failure is its own to report; the run goes on.
            }
        });
    } catch (const std::system_error& error) {
        throw RunError(std::string("cannot start the thread that acts on the child: ") +
                       error.what());
    }
}

std::vector<SentSignal> RunningChild::finish() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_signal_.notify_all();
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace golden_live
