// The case file's keys, each declared once: where it may stand, its name, the type of its value
// and what holds when the case leaves it out. The reader takes no key that is not here, its
// unknown-key messages list a place's keys from here, and the fuzzer's dictionary is printed
// from here (fuzz/case_reader_keys.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace golden_live {

/// Where a key may stand in a case file.
enum class KeyPlace {
    top,               ///< the case itself
    expect,            ///< [expect]
    signal,            ///< signal = { ... }
    registry,          ///< [registry]
    agent,             ///< an entry of registry.agents
    expected_failure,  ///< expected_failure = { ... }
    fail,              ///< an entry of fail
    fixture,           ///< an inline table of [files]
    redaction,         ///< a token of [redactions] given as an inline table
    folder,            ///< golden_cases.toml, the settings of a folder of cases
};

struct CaseKey {
    KeyPlace place;
    std::string_view name;
    std::string_view type;           ///< of its value, as a reader of docs/cases.md reads it
    std::string_view default_value;  ///< what holds without it; "required" when it must be there
};

/// Every key, in the order the unknown-key messages list them.
std::span<const CaseKey> case_keys();

/// The key named `name` that may stand at `place`, or nullptr.
const CaseKey* case_key(KeyPlace place, std::string_view name);

/// What a key the place does not take is told: "unknown key 'x' in signal (name, after, wait)".
std::string unknown_key_message(KeyPlace place, std::string_view name);

}  // namespace golden_live
