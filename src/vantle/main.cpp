// vantle entry point: runs the command line and writes what it came to.
#include <iostream>

#include "cli.h"
#include "system.h"

namespace {

// Runs the command line once, then either prints the resulting outcome or, when no subcommand ran,
// the error text, and turns the result into the exit code.
int emit(const vantle::Outcome& outcome) {
    std::cout.write(outcome.out.data(), static_cast<std::streamsize>(outcome.out.size()));
    std::cout.flush();
    std::cerr << outcome.err << std::flush;
    // Checked after the flush, because buffered output may fail only then; a failure replaces even
    // a done status.
    if (!std::cout) {
        std::cerr << "vantle: cannot write to stdout\n";
        return static_cast<int>(vantle::ExitStatus::refused);
    }
    return static_cast<int>(outcome.status);
}

}  // namespace

int main(int argc, char** argv) {
    vantle::prepare_process();
    const vantle::CommandLine line = vantle::run_command_line(vantle::utf8_arguments(argc, argv));
    if (line.outcome) {
        return emit(*line.outcome);
    }
    std::cerr << line.err << std::flush;
    return line.status;
}
