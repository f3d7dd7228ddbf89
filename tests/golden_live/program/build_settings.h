// Settings fixed when the suite is built: the default tool path and the project root.
#pragma once

#include <string_view>

namespace golden_live::build_settings {

/// The tool built from the same project, used when VANTLE_BINARY is absent or not Unicode.
std::string_view default_tool_path();

/// The absolute path of the directory that holds tests/golden/live; no trailing separator.
std::string_view project_root();

}  // namespace golden_live::build_settings
