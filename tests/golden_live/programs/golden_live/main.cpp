// golden_live: judges the vantle tool's live subcommands from the outside.
#include "check_registry.h"

int main(int argc, char** argv) {
    return golden_live::run_checks(golden_live::check_registry(), argc, argv);
}
