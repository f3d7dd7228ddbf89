// Resolving the data home from the environment.
#include "data_home.h"

#include "system.h"

namespace vantle {

// Picks the first non-empty value in a fixed order and reports an error text when none is set; the
// choice takes its values as arguments, apart from the code that reads the environment.
Result<std::filesystem::path, std::string> resolve_data_home(const char* qel_home, const char* home,
                                                             const char* user_profile) {
    if (qel_home != nullptr && *qel_home != '\0') {
        return path_from_utf8(qel_home);
    }
    for (const char* base : {home, user_profile}) {
        // An empty variable counts as unset, so HOME="" falls through to USERPROFILE.
        if (base != nullptr && *base != '\0') {
            return path_from_utf8(base) / ".qel";
        }
    }
    return std::string(
        "no data home: set QEL_HOME (or HOME, else USERPROFILE, which gives <that>/.qel)");
}

Result<std::filesystem::path, std::string> data_home_from_environment() {
    const auto qel_home = environment_value("QEL_HOME");
    const auto home = environment_value("HOME");
    const auto user_profile = environment_value("USERPROFILE");
    // The pointers borrow from the optionals above, which outlive this call.
    return resolve_data_home(qel_home ? qel_home->c_str() : nullptr, home ? home->c_str() : nullptr,
                             user_profile ? user_profile->c_str() : nullptr);
}

}  // namespace vantle
