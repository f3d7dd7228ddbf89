// Resolving the data home from the environment.
#include "data_home.h"

#include <cstdlib>

namespace vantle {

Result<std::filesystem::path, std::string> resolve_data_home(const char* qel_home,
                                                             const char* home) {
    if (qel_home != nullptr && *qel_home != '\0') {
        return std::filesystem::path(qel_home);
    }
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".qel";
    }
    return std::string("no data home: set QEL_HOME (or HOME, which gives $HOME/.qel)");
}

Result<std::filesystem::path, std::string> data_home_from_environment() {
    return resolve_data_home(std::getenv("QEL_HOME"), std::getenv("HOME"));
}

}  // namespace vantle
