// The registry of checks: all fourteen descriptors, and the runner that hosts them.
#pragma once

#include <span>

#include "check_descriptor.h"

namespace golden_live {

/// All fourteen checks, sorted by name in byte order.
std::span<const CheckDescriptor> check_registry();

/// Registers `checks` with GoogleTest in the given order, runs the ones the arguments select,
/// and returns the process exit status.
int run_checks(std::span<const CheckDescriptor> checks, int argc, char** argv);

/// Calls a check body the way the runner does: a CheckStop becomes a recorded failure with its
/// message. Usable on any thread.
void run_check_body(const CheckDescriptor& check);

}  // namespace golden_live
