// Planted on purpose, and never part of a normal build: the verdict layer including a header of
// the run layer above it. The layering test builds it and expects the compiler to refuse.
#include "tool_run.h"
