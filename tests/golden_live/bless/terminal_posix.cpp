// The terminal of golden_bless --review on POSIX systems: termios without canonical input, echo
// or signal keys while a TerminalKeys lives.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal.h"

namespace golden_live {

struct TerminalKeys::Settings {
    termios before{};
    bool changed = false;
};

namespace {

// Whether `key` is the terminal's control character `which`, when that is not disabled.
bool is_control_key(const termios& settings, unsigned char key, int which) {
    const cc_t value = settings.c_cc[which];
    return value != _POSIX_VDISABLE && key == value;
}

// Canonical input, echo and the signal keys off: a key arrives as it is pressed, unshown, and
// Ctrl-C arrives as a byte, so the terminal is restored before the interruption takes effect.
bool set_key_by_key(const termios& before) {
    termios keys = before;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    return ::tcsetattr(STDIN_FILENO, TCSADRAIN, &keys) == 0;
}

}  // namespace

TerminalKeys::TerminalKeys() : saved_(std::make_unique<Settings>()) {
    if (::tcgetattr(STDIN_FILENO, &saved_->before) == 0)
        saved_->changed = set_key_by_key(saved_->before);
}

TerminalKeys::~TerminalKeys() {
    if (saved_->changed) (void)::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_->before);
}

void TerminalKeys::drop_pressed() { (void)::tcflush(STDIN_FILENO, TCIFLUSH); }

std::optional<char> TerminalKeys::next_key() {
    for (;;) {
        unsigned char key = 0;
        const ssize_t got = ::read(STDIN_FILENO, &key, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return std::nullopt;
        if (!saved_->changed) return static_cast<char>(key);
        const termios& before = saved_->before;
        if (is_control_key(before, key, VEOF)) return std::nullopt;
        int signal = 0;
        if (is_control_key(before, key, VINTR)) signal = SIGINT;
        if (is_control_key(before, key, VQUIT)) signal = SIGQUIT;
        if (is_control_key(before, key, VSUSP)) signal = SIGTSTP;
        if (signal == 0) return static_cast<char>(key);
        // The key's signal, as the terminal would have sent it, with the terminal as it was.
        (void)::tcsetattr(STDIN_FILENO, TCSADRAIN, &before);
        (void)::raise(signal);
        (void)set_key_by_key(before);
        // Stopped and continued, the question stands; an interruption that did not end the
        // program ends the questions.
        if (signal != SIGTSTP) return std::nullopt;
    }
}

}  // namespace golden_live
