// Prints the case file's keys as libFuzzer dictionary entries, one a line, from the reader's own
// table of keys: scripts/run-fuzz puts them before the values of fuzz/case_reader.dict.
#include <cstdio>
#include <set>
#include <string>

#include "case_keys.h"

int main() {
    std::set<std::string> printed;
    for (const golden_live::CaseKey& key : golden_live::case_keys()) {
        const std::string name(key.name);
        if (printed.insert(name).second) std::printf("\"%s\"\n", name.c_str());
    }
    return 0;
}
