// The suite's fourteen tool runs made bare: the same arguments, environment and fixtures as the
// checks, each in its own sandbox home, captured by the run facility and never judged.
#pragma once

namespace bench {

/// What becomes of the tool's output: captured by the suite's run facility, or discarded (the
/// child writes to /dev/null).
enum class Output { captured, discarded };

/// Makes the fourteen sandboxes, runs the tool once in each, removes them; returns how many
/// runs ended with an exit code (all fourteen, unless the tool crashed).
int run_fourteen_bare(Output output = Output::captured);

}  // namespace bench
