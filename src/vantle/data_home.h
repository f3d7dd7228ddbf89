// Where the tool keeps its state: $QEL_HOME, else $HOME/.qel, else %USERPROFILE%/.qel.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace vantle {

/// Picks the data home from the environment values, UTF-8 (any may be null or empty).
Result<std::filesystem::path, std::string> resolve_data_home(const char* qel_home, const char* home,
                                                             const char* user_profile = nullptr);

/// resolve_data_home() applied to this process's environment.
Result<std::filesystem::path, std::string> data_home_from_environment();

}  // namespace vantle
