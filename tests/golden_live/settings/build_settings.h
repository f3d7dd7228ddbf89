// Settings fixed when the suite is built: the default tool path, the project root and the
// executable's build folder.
#pragma once

#include <string_view>

namespace golden_live::build_settings {

/// The tool built from the same project, used when VANTLE_BINARY is absent or not Unicode.
std::string_view default_tool_path();

/// The absolute path of the directory that holds tests/golden/live; no trailing separator.
std::string_view project_root();

/// The build folder the executable was configured in (its CMake binary directory), where it
/// keeps what it learns from one run for the next; never inside the source tree of a build
/// made outside it.
std::string_view build_folder();

}  // namespace golden_live::build_settings
