// The terminal golden_bless --review asks its questions on: the keys pressed there one at a time
// (whether standard input is a terminal at all is platform.h's). One implementation a system
// (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <memory>
#include <optional>

namespace golden_live {

/// The keys pressed on the terminal of standard input, read one at a time without echo and
/// without waiting for Enter while this lives; the terminal's settings are restored when it
/// ends.
class TerminalKeys {
  public:
    TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    ~TerminalKeys();

    /// Drops the keys pressed and not yet read: called before a question shows, so that a key
    /// typed while its difference was being shown answers nothing.
    void drop_pressed();

    /// The next key pressed; nullopt at the end of input: the terminal's end-of-file key
    /// (Ctrl-D; Ctrl-Z on Windows), or a terminal gone. The interrupt key (Ctrl-C) interrupts
    /// as it would without this.
    std::optional<char> next_key();

  private:
    struct Settings;
    std::unique_ptr<Settings> saved_;
};

}  // namespace golden_live
