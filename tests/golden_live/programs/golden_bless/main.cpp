// golden_bless: rewrites golden files, cases and transcripts from the tool's runs on request.
#include "golden_bless.h"

int main(int argc, char** argv) { return golden_live::run_golden_bless(argc, argv); }
