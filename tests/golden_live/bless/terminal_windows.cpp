// The terminal of golden_bless --review on Windows: the console's keys through the C runtime's
// _getch, which reads one key without echo or Enter.
#include <windows.h>
#include <conio.h>

#include <cstdio>

#include "terminal.h"

namespace golden_live {

struct TerminalKeys::Settings {};

TerminalKeys::TerminalKeys() : saved_(std::make_unique<Settings>()) {}

TerminalKeys::~TerminalKeys() = default;

void TerminalKeys::drop_pressed() {
    (void)::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
}

std::optional<char> TerminalKeys::next_key() {
    const int key = ::_getch();
    constexpr int end_of_file = 0x1A;  // Ctrl-Z
    if (key == EOF || key == end_of_file) return std::nullopt;
    // A function or arrow key comes as a prefix and a code: neither is an answer.
    if (key == 0 || key == 0xE0) {
        (void)::_getch();
        return '\0';
    }
    return static_cast<char>(key);
}

}  // namespace golden_live
